#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/posix_io.h"

namespace murmex::platform {
namespace {

Error system_error(int error) { return Error{posix::errno_text(error)}; }

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override { (void)close(); }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  using WritableFile::write;
  Status write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    written = 0;
    if (fd_ < 0) return system_error(EBADF);
    if (!posix::write_all(fd_, bytes.data(), bytes.size(), &written)) return system_error(errno);
    return {};
  }
  Status seek(std::uint64_t offset) override {
    if (fd_ < 0) return system_error(EBADF);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return system_error(errno);
    return {};
  }
  Status close() override {
    if (fd_ < 0) return {};
    // The descriptor is gone after close() whatever it reports, so it is never closed twice.
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return system_error(errno);
    return {};
  }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<WritableFile>> create_output_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return system_error(errno);
  // A file an earlier release left open to others is taken back.
  if (auto kept = posix::set_mode(path, fd, 0600); !kept) {
    ::close(fd);
    return std::move(kept).take_error();
  }
  return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd));
}

Result<std::unique_ptr<WritableFile>> open_output_file_at_end(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return system_error(errno);
  // A file an earlier release left open to others is taken back.
  if (auto kept = posix::set_mode(path, fd, 0600); !kept) {
    ::close(fd);
    return std::move(kept).take_error();
  }
  return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(fd));
}

}  // namespace murmex::platform
