// The speech library's start, one for the desktop program and the headless
// command line: the library found beside the program, its back ends started
// and the accelerator settings applied.
#pragma once

#include <memory>
#include <vector>

#include "app_context/app_handle.h"
#include "engines/native/backends.h"
#include "engines/native/transcribe_library.h"
#include "platform/platform.h"

namespace murmex::assembly {

// The speech library beside the program; none (logged) when it cannot be
// found or loaded: its models then cannot load and no device is listed.
std::shared_ptr<engines::native::TranscribeLibrary> open_speech_library(const platform::ProcessInfo& process);

// Starts the back ends of `library` (none: nothing to start) and applies the
// accelerator settings to the next model load. Returns the compute devices
// the back ends found.
std::vector<engines::native::BackendDevice> start_speech_backends(const AppHandle& app,
                                                                  const engines::native::TranscribeLibrary* library);

}  // namespace murmex::assembly
