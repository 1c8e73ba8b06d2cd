// Small POSIX helpers shared by the Linux services: an owned descriptor,
// complete reads and writes, error texts from errno, private new folders and
// mode changes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "common/result.h"

namespace murmex::platform::posix {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_;
};

std::string errno_text(int error);
// "{what} {path}: {text of errno}".
Error errno_error(std::string_view what, const std::filesystem::path& path);

// Writes all `size` bytes, retrying short writes and interruptions; false with errno set on failure.
// `written` (when given) is how many bytes went out, also when it failed part-way.
bool write_all(int fd, const void* data, std::size_t size, std::size_t* written = nullptr);
// Reads exactly `size` bytes; false on failure or an early end.
bool read_all(int fd, void* data, std::size_t size);

// Creates `folder` and every missing folder above it, each open to the current
// user only. Existing folders are left as they are: the files written through
// this may go wherever the caller chose.
Status create_missing_folders(const std::filesystem::path& folder);

// Sets the permission bits of the open file `fd`, or of what is at `path`
// when `fd` is -1 (links followed); `path` names it in messages either way.
// A file system that keeps no permission bits (FAT or exFAT on a portable
// drive, a read-only medium) refuses every change; for a file the user owns
// there that is no error, since nothing better can be had: a warning, once
// per path, says so. Any other failure is an error.
Status set_mode(const std::filesystem::path& path, int fd, mode_t mode);

}  // namespace murmex::platform::posix
