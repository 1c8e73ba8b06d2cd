// Portable mode: whether this copy keeps its data in a "Data" folder beside the
// executable, decided once at the very start of the process, and the data and
// log folders that follow from that decision.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/platform.h"
#include "app_context/app_handle.h"

namespace murmex::settings {

// The decision itself, without touching the process-wide state: looks for the
// marker file "portable" beside the executable and returns the portable data
// directory ("Data" beside it), or nothing. May create "Data", rewrite a legacy
// empty marker, and print its two notices on `err`.
std::optional<std::filesystem::path> decide_portable_data_dir(const platform::ProcessInfo& process,
                                                              std::FILE* err = stderr);

// Makes the decision once per process; later calls return at once, concurrent
// first calls wait for the one decision. Called first thing at start-up.
void init_portable_mode(const platform::ProcessInfo& process);

// The portable data directory, or nothing when not portable or not decided yet.
// Never decides and never waits.
std::optional<std::filesystem::path> portable_data_dir();

// The portable data directory when there is one, else the per-user application
// data directory of the brand's identifier.
Result<std::filesystem::path> app_data_dir(const AppHandle& app);

// "logs" inside the portable data directory, else the per-user log directory.
Result<std::filesystem::path> app_log_dir(const AppHandle& app);

}  // namespace murmex::settings
