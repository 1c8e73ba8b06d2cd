#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "platform/linux/posix_io.h"

namespace murmex::platform {
namespace fs = std::filesystem;
using posix::errno_error;

Status write_file_atomically(const fs::path& path, std::string_view contents) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (auto created = posix::create_missing_folders(folder); !created) return created;

  thread_local std::mt19937_64 rng{std::random_device{}()};
  const fs::path temp = folder / atomic_write_temporary_name(path.filename().string(), rng());
  posix::FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) return errno_error("cannot create", temp);
  Status status;
  if (!posix::write_all(fd.get(), contents.data(), contents.size())) status = errno_error("cannot write", temp);
  else if (::fsync(fd.get()) != 0) status = errno_error("cannot flush", temp);
  if (::close(fd.release()) != 0 && status) status = errno_error("cannot close", temp);
  if (status && ::rename(temp.c_str(), path.c_str()) != 0) status = errno_error("cannot replace", path);
  if (!status) {
    ::unlink(temp.c_str());
    return status;
  }
  // Make the rename itself durable.
  posix::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return {};
}

}  // namespace murmex::platform
