// An exclusive lock between processes, for files that several processes of
// the program write (the settings store while the headless command line runs
// beside the desktop program), or that other programs share (a model-hub
// cache blob). The system drops a lock with its holder, so a crash never
// leaves one behind. The lock sits on a lock file of its own: the
// file it guards is replaced on every write, so a lock on that file would be
// lost with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.h"

namespace murmex::platform {

class FileLock {
 public:
  // Waits until the lock on `lock_file` is granted. The lock file is created,
  // open to the current user only, when it is absent; its folder must exist.
  // Two locks on one file exclude each other also within one process.
  static Result<FileLock> acquire(const std::filesystem::path& lock_file);
  // The same without waiting: none when another holder has the lock.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& lock_file);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock. The lock file stays: removing it would let a waiter
  // lock a file that a newcomer no longer finds.
  ~FileLock();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release();
  std::intptr_t handle_ = -1;
};

}  // namespace murmex::platform
