// Opening the program's folders in the system file manager: the recordings,
// the log, the models, the dictionaries and the application data folder.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "app_context/app_handle.h"

namespace murmex::commands {

// The "file:" URI of an absolute path: every byte outside the unreserved
// characters and "/" percent-encoded, so no part of the path can pass for
// URI syntax; a Windows drive path becomes "file:///C:/...".
std::string file_uri(const std::filesystem::path& path);

// Each opens its folder with the system's handler and does not wait. The
// folder is never created: one that is missing (deleted by hand) is an error.
// Errors: "Failed to get app data directory: {}" / "Failed to get log
// directory: {}" when the folder cannot be resolved; "Failed to open
// recordings folder: {}", "Failed to open log directory: {}", "Failed to open
// app data directory: {}" when it cannot be opened.
Status open_recordings_folder(const AppHandle& app);
Status open_log_dir(const AppHandle& app);
Status open_app_data_dir(const AppHandle& app);
// The models folder, where users drop their own model files, is created
// first when missing. Errors: "Failed to get app data directory: {}",
// "Failed to create models folder: {}", "Failed to open models folder: {}".
Status open_models_dir(const AppHandle& app);
// The dictionaries folder, created first when missing. Errors: "Failed to
// create dictionaries folder: {}", "Failed to open dictionaries folder: {}".
Status open_dictionaries_folder(const AppHandle& app);

}  // namespace murmex::commands
