// Replacing a file so that a crash or power loss leaves the old or the new
// contents, never a partial file; and clearing away what an interrupted
// replacement left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::platform {

// Writes a temporary file in the same folder (".{name}.{16 hex digits}.tmp"),
// flushes it to disk and renames it over `path`. Creates the folder and its
// missing parents open to the current user only; the new file is readable by
// the current user only.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// The name of a temporary file of write_file_atomically for `target_name`,
// told apart from others by `tag`.
std::string atomic_write_temporary_name(std::string_view target_name, std::uint64_t tag);

// Whether `file_name` is a temporary file of write_file_atomically for a file
// named `target_name`.
bool is_atomic_write_temporary(std::string_view file_name, std::string_view target_name);

// Removes the temporary files that interrupted writes of `path` left beside
// it, and returns how many. Only files of exactly that naming pattern are
// touched. The caller makes sure no write of `path` is under way (for a file
// shared between processes: by holding its lock).
Result<std::size_t> remove_abandoned_temporaries(const std::filesystem::path& path);

}  // namespace murmex::platform
