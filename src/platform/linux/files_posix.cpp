#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>

#include <fmt/core.h>

#include "common/log.h"
#include "platform/linux/posix_io.h"

namespace murmex::platform {
namespace fs = std::filesystem;
using posix::errno_error;
using posix::errno_text;
using posix::FileDescriptor;

namespace {

FileError file_error(FileError::Kind kind, std::string message, std::string reason) {
  return FileError{kind, std::move(message), std::move(reason)};
}
// The same for a failed call whose errno is still set.
FileError errno_file_error(std::string_view what, const fs::path& path) {
  const int error = errno;
  return file_error(FileError::Kind::Failed, fmt::format("{} {}: {}", what, path.string(), errno_text(error)),
                    errno_text(error));
}

// A new file only the user may read; O_EXCL also refuses a link in the way.
FileDescriptor open_new(const fs::path& path) {
  return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
}

}  // namespace

FileResult<InputFile> open_outside_file(const fs::path& path, std::uint64_t max_size) {
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return file_error(error == ENOENT ? FileError::Kind::NotFound : FileError::Kind::Failed,
                      fmt::format("cannot open {}: {}", path.string(), errno_text(error)), errno_text(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return errno_file_error("cannot inspect", path);
  }
  if (!S_ISREG(info.st_mode)) {
    return file_error(FileError::Kind::NotRegular, fmt::format("{} is not a regular file", path.string()),
                      S_ISDIR(info.st_mode) ? errno_text(EISDIR) : "not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_size) {
    return file_error(FileError::Kind::TooLarge,
                      fmt::format("{} holds {} bytes, more than the {} allowed", path.string(), size, max_size),
                      fmt::format("{} bytes, more than the {} allowed", size, max_size));
  }
  // Reads of a regular file never wait anyway; stdio expects a blocking descriptor.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return errno_file_error("cannot prepare", path);
  }
  std::FILE* stream = ::fdopen(fd.get(), "rb");
  if (!stream) return errno_file_error("cannot read", path);
  fd.release();
  return InputFile{FileStream(stream), size};
}

namespace posix {

Status create_missing_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return make_error("cannot create {}: something that is not a folder is in the way", folder.string());
  }
  if (errno != ENOENT) return errno_error("cannot create", folder);
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto created = create_missing_folders(parent); !created) return created;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // A umask that takes the user's own bits would leave a folder nobody can use.
    return set_mode(folder, -1, 0700);
  }
  if (errno != EEXIST) return errno_error("cannot create", folder);
  // Made meanwhile by someone else, or a dangling link that stat() did not see.
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return make_error("cannot create {}: something that is not a folder is in the way", folder.string());
}

namespace {

bool keeps_no_permission_bits(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EROFS;
}

// The program runs from such a drive day after day: one warning per path and
// run is enough.
void warn_once_kept_open(const fs::path& path, int error) {
  static std::mutex mutex;
  static std::set<fs::path> warned;
  {
    std::lock_guard lock(mutex);
    if (!warned.insert(path).second) return;
  }
  LOG_WARN("murmex_app_lib::platform", "Cannot make {} private ({}): its file system keeps no permissions, so it stays "
           "open to whoever can reach that drive", path.string(), errno_text(error));
}

}  // namespace

Status set_mode(const fs::path& path, int fd, mode_t mode) {
  const int result = fd >= 0 ? ::fchmod(fd, mode) : ::chmod(path.c_str(), mode);
  if (result == 0) return {};
  const int error = errno;
  // On FAT the owner is whoever mounted the drive; a file of another user's
  // that refuses the change is refused for that reason, and that is an error.
  struct stat info {};
  const bool owned = (fd >= 0 ? ::fstat(fd, &info) : ::stat(path.c_str(), &info)) == 0 && info.st_uid == ::geteuid();
  if (owned && keeps_no_permission_bits(error)) {
    warn_once_kept_open(path, error);
    return {};
  }
  return make_error("cannot make private {}: {}", path.string(), errno_text(error));
}

}  // namespace posix

namespace {

using posix::set_mode;

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

// Takes the group's and other users' access away from what is at `path`,
// following links (a data folder the user moved elsewhere and linked back).
// Nothing there is no error when `may_be_missing`.
Status restrict_to_owner(const fs::path& path, bool may_be_missing) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (may_be_missing && errno == ENOENT) return {};
    return errno_error("cannot inspect", path);
  }
  if ((info.st_mode & kOthersBits) == 0) return {};
  return set_mode(path, -1, info.st_mode & 07777 & ~kOthersBits);
}

// The same for the regular file open as `fd`.
Status restrict_open_file_to_owner(const fs::path& path, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno_error("cannot inspect", path);
  if (!S_ISREG(info.st_mode)) return make_error("{} is not a regular file", path.string());
  if ((info.st_mode & kOthersBits) == 0) return {};
  return set_mode(path, fd, info.st_mode & 07777 & ~kOthersBits);
}

// Streams `fd` into a new FILE for writing, or fails (and closes it).
Result<FileStream> stream_for_writing(FileDescriptor fd, const char* mode, const fs::path& path) {
  std::FILE* stream = ::fdopen(fd.get(), mode);
  if (!stream) return errno_error("cannot write", path);
  fd.release();
  return FileStream(stream);
}

}  // namespace

Status create_private_folders(const fs::path& folder, const fs::path& owned_from) {
  if (folder.empty()) return {};
  if (auto created = posix::create_missing_folders(folder); !created) return created;
  const fs::path top = owned_from.empty() ? folder : owned_from;
  const fs::path below = folder.lexically_normal().lexically_relative(top.lexically_normal());
  if (below.empty() || *below.begin() == "..") {
    return make_error("cannot make {} private: {} is not a folder above it", folder.string(), top.string());
  }
  fs::path current = top;
  if (auto restricted = restrict_to_owner(current, false); !restricted) return restricted;
  for (const auto& part : below) {
    if (part == ".") continue;
    current /= part;
    if (auto restricted = restrict_to_owner(current, false); !restricted) return restricted;
  }
  return {};
}

Status prepare_private_database(const fs::path& path) {
  // O_NONBLOCK: a pipe in the database's place must not stop the caller.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) return errno_error("cannot create", path);
  if (auto restricted = restrict_open_file_to_owner(path, fd.get()); !restricted) return restricted;
  // Left by an earlier release, or by a run that ended before cleaning up:
  // the journals hold the same rows as the database.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path companion = path;
    companion += suffix;
    if (auto restricted = restrict_to_owner(companion, true); !restricted) return restricted;
  }
  return {};
}

Result<FileStream> create_new_file(const fs::path& path) {
  FileDescriptor fd = open_new(path);
  if (!fd) return errno_error("cannot create", path);
  auto stream = stream_for_writing(std::move(fd), "wb", path);
  if (!stream) ::unlink(path.c_str());
  return stream;
}

Status copy_to_new_file(const fs::path& from, const fs::path& to) {
  auto source = open_outside_file(from, std::numeric_limits<std::uint64_t>::max());
  if (!source) return Error{source.error().message};
  FileDescriptor fd = open_new(to);
  if (!fd) return errno_error("cannot create", to);
  Status status;
  char buffer[64 * 1024];
  while (status) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, source->stream.get());
    if (n > 0 && !posix::write_all(fd.get(), buffer, n)) status = errno_error("cannot write", to);
    if (n < sizeof buffer) break;
  }
  if (status && std::ferror(source->stream.get())) status = make_error("cannot read {}", from.string());
  if (status && ::fsync(fd.get()) != 0) status = errno_error("cannot flush", to);
  if (::close(fd.release()) != 0 && status) status = errno_error("cannot close", to);
  // A partial copy would pass for a whole one later.
  if (!status) ::unlink(to.c_str());
  return status;
}

Status write_new_file(const fs::path& path, std::string_view contents) {
  if (auto folder = posix::create_missing_folders(path.parent_path()); !folder) return folder;
  FileDescriptor fd = open_new(path);
  if (!fd) return errno_error("cannot create", path);
  Status status;
  if (!posix::write_all(fd.get(), contents.data(), contents.size())) status = errno_error("cannot write", path);
  else if (::fsync(fd.get()) != 0) status = errno_error("cannot flush", path);
  if (::close(fd.release()) != 0 && status) status = errno_error("cannot close", path);
  // A partial copy would pass for a whole one later.
  if (!status) ::unlink(path.c_str());
  return status;
}

Status rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return errno_error(fmt::format("cannot rename {} to", from.string()), to);
  // A file system without that flag: a second name, then dropping the first,
  // is just as unable to replace anything.
  if (::link(from.c_str(), to.c_str()) != 0) return errno_error(fmt::format("cannot rename {} to", from.string()), to);
  if (::unlink(from.c_str()) != 0) return errno_error("cannot remove the old name", from);
  return {};
}

}  // namespace murmex::platform
