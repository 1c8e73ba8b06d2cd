// Reading a file that came from outside (a file the user picked, a pack in a
// folder): regular files only, refused before anything is read otherwise, so
// a FIFO or device can never block or flood the reader; and a size cap taken
// from the file's metadata.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace murmex::platform {

enum class FileReadFault {
  Metadata,    // the path's metadata could not be read (missing, no access)
  NotRegular,  // a folder, FIFO, socket or device
  TooLarge,    // the metadata reports more than the cap
  Read,        // opening or reading failed
};

struct FileReadError {
  FileReadFault fault;
  std::string message;     // the system's text, or a short description
  std::uint64_t size = 0;  // the size the metadata reported (TooLarge)
};

// The file's bytes. Links are followed. A file that grows past the cap while
// it is read is refused as TooLarge too.
std::variant<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace murmex::platform
