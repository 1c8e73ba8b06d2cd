#include "platform/file_lock.h"

#include <utility>

namespace murmex::platform {

// What every system shares: the handle moves, and the last owner releases it
// (release() is the system's own).
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace murmex::platform
