#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/posix_io.h"

namespace murmex::platform {

// flock() locks belong to the open file, not the process, so two locks taken
// through separate opens exclude each other within one process as well.
Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_file) {
  posix::FileDescriptor fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) return posix::errno_error("cannot open the lock file", lock_file);
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return posix::errno_error("cannot lock", lock_file);
  }
  return FileLock(fd.release());
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& lock_file) {
  posix::FileDescriptor fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) return posix::errno_error("cannot open the lock file", lock_file);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return posix::errno_error("cannot lock", lock_file);
  }
  return std::optional<FileLock>(FileLock(fd.release()));
}

void FileLock::release() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace murmex::platform
