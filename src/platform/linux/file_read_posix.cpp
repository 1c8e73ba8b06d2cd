#include "platform/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>
#include <system_error>

namespace murmex::platform {
namespace {

std::string os_error(int code) { return fmt::format("{} (os error {})", std::system_category().message(code), code); }

}  // namespace

std::variant<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return FileReadError{FileReadFault::Metadata, os_error(errno)};
  if (!S_ISREG(before.st_mode)) return FileReadError{FileReadFault::NotRegular, "not a regular file"};
  const auto size = static_cast<std::uint64_t>(before.st_size);
  if (size > max_bytes) return FileReadError{FileReadFault::TooLarge, "file too large", size};

  // Non-blocking, so a path swapped for a FIFO after the check cannot hang us;
  // the check is repeated on what was actually opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FileReadError{FileReadFault::Read, os_error(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return FileReadError{FileReadFault::Read, os_error(errno)};
  if (!S_ISREG(opened.st_mode)) return FileReadError{FileReadFault::NotRegular, "not a regular file"};

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(opened.st_size), max_bytes)));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FileReadError{FileReadFault::Read, os_error(errno)};
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes)
      return FileReadError{FileReadFault::TooLarge, "file too large", bytes.size() + static_cast<std::uint64_t>(got)};
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace murmex::platform
