// Replacing a file so that a crash or power loss leaves the old or the new
// contents, never a partial file.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace murmex::platform {

// Writes a temporary file in the same folder, flushes it to disk and renames it
// over `path`. Creates the folder when needed. The new file is readable by the
// current user only.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

}  // namespace murmex::platform
