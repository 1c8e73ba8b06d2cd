#include "platform/file_lock.h"

#include <windows.h>

#include <utility>

#include "platform/windows/win_io.h"

namespace murmex::platform {
namespace {

using windows::Handle;

Result<Handle> open_lock_file(const std::filesystem::path& lock_file) {
  Handle handle(::CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              windows::private_attributes(false), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return windows::path_error("cannot open the lock file", lock_file);
  return handle;
}

// The whole range a file can have: locks belong to the handle, so two locks
// taken through separate opens exclude each other within one process too.
bool lock(HANDLE handle, DWORD flags) {
  OVERLAPPED from_start{};
  return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &from_start) != 0;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_file) {
  auto handle = open_lock_file(lock_file);
  if (!handle) return std::move(handle).take_error();
  if (!lock(handle->get(), 0)) return windows::path_error("cannot lock", lock_file);
  return FileLock(reinterpret_cast<std::intptr_t>(handle->release()));
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& lock_file) {
  auto handle = open_lock_file(lock_file);
  if (!handle) return std::move(handle).take_error();
  if (!lock(handle->get(), LOCKFILE_FAIL_IMMEDIATELY)) {
    if (::GetLastError() == ERROR_LOCK_VIOLATION || ::GetLastError() == ERROR_IO_PENDING) {
      return std::optional<FileLock>();
    }
    return windows::path_error("cannot lock", lock_file);
  }
  return std::optional<FileLock>(FileLock(reinterpret_cast<std::intptr_t>(handle->release())));
}

// Closing the handle drops its lock.
void FileLock::release() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace murmex::platform
