// Files the program writes in place (recordings, partial downloads): the operating system's
// open, write and seek behind a small handle, so no subsystem calls them
// itself. Outside files are read through files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "common/result.h"

namespace murmex::platform {

// A file opened for writing. Errors carry the system's text ("No space left
// on device", ...).
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes every byte, or fails. `written` is set to how many of the bytes
  // reached the file, also when the write fails part-way (a full disk).
  virtual Status write(std::span<const std::uint8_t> bytes, std::size_t& written) = 0;
  Status write(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    return write(bytes, written);
  }
  // Moves to `offset` from the start for the next write.
  virtual Status seek(std::uint64_t offset) = 0;
  // Closes the file; later calls fail. Closing twice is no error.
  virtual Status close() = 0;
};

// Creates the file at `path` or empties an existing one, for writing. Other
// programs may read, write or delete it meanwhile. A file that is created is
// readable by the current user only; the folder must exist.
Result<std::unique_ptr<WritableFile>> create_output_file(const std::filesystem::path& path);

// Opens the file at `path` to write after its end, creating it (readable by
// the current user only) when nothing is there: what it holds already stays.
Result<std::unique_ptr<WritableFile>> open_output_file_at_end(const std::filesystem::path& path);

}  // namespace murmex::platform
