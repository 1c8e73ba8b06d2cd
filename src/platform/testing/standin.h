// The stand-in speech library for tests: where the build put it, private
// copies with a configuration of their own, and scripted models for it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/testing/gguf_writer.h"
#include "platform/transcribe/standin/script_keys.h"

namespace murmex::test_support {

// The stand-in as built (libtranscribe.so).
std::filesystem::path standin_library_path();

// A copy of the stand-in in `folder`, with `config` as its configuration file
// beside it. Each copy loads as a library of its own, with its own state.
std::filesystem::path install_standin(const std::filesystem::path& folder, std::string_view config);

// A model the stand-in loads: a speech architecture and nothing scripted yet.
GgufWriter scripted_model(std::string_view architecture = "parakeet");

namespace standin_keys = ::transcribe_standin::keys;

}  // namespace murmex::test_support
