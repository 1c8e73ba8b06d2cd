// The file services that stand on the system's own ones: the same on every
// system.
#include "platform/files.h"

#include <cstdio>

#include <fmt/core.h>

#include "common/utf8_path.h"

namespace murmex::platform {

FileResult<std::string> read_outside_file(const std::filesystem::path& path, std::uint64_t max_size) {
  auto file = open_outside_file(path, max_size);
  if (!file) return file.error();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file->size));
  char buffer[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file->stream.get())) > 0) {
    if (bytes.size() + n > max_size) {
      return FileError{FileError::Kind::TooLarge,
                       fmt::format("{} grew past the {} bytes allowed while it was read", utf8_path(path), max_size),
                       fmt::format("grew past the {} bytes allowed while it was read", max_size)};
    }
    bytes.append(buffer, n);
  }
  if (std::ferror(file->stream.get())) {
    return FileError{FileError::Kind::Failed, fmt::format("cannot read {}", utf8_path(path)), "read error"};
  }
  return bytes;
}

}  // namespace murmex::platform
