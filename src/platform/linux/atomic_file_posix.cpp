#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/core.h>

namespace murmex::platform {
namespace fs = std::filesystem;

namespace {

Status errno_error(std::string_view what, const fs::path& path) {
  return make_error("{} {}: {}", what, path.string(), std::strerror(errno));
}

// POSIX file primitives; the Windows build swaps these for its own.
Status write_all(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error("cannot write", path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string random_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{:016x}", rng());
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view contents) {
  std::error_code ec;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::create_directories(folder, ec);
  if (ec) return make_error("cannot create {}: {}", folder.string(), ec.message());

  const fs::path temp = folder / fmt::format(".{}.{}.tmp", path.filename().string(), random_suffix());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno_error("cannot create", temp);
  Status status = write_all(fd, contents, temp);
  if (status && ::fsync(fd) != 0) status = errno_error("cannot flush", temp);
  if (::close(fd) != 0 && status) status = errno_error("cannot close", temp);
  if (status && ::rename(temp.c_str(), path.c_str()) != 0) status = errno_error("cannot replace", path);
  if (!status) {
    fs::remove(temp, ec);
    return status;
  }
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace murmex::platform
