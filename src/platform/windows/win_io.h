// Small Windows helpers shared by the system services: an owned handle, the
// security of what the program creates for itself (its user's alone), private
// new folders, and complete writes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace murmex::platform::windows {

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset() {
    if (*this) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The user a process token stands for, as SID text ("S-1-5-21-..."); empty
// when it cannot be read.
std::wstring token_user_sid(HANDLE token);

// Sharing everything: other programs may read, write or delete a file the
// program has open (the program must not stand in their way).
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// "{what} {path}: {text of GetLastError()}", read at once after the failing call.
Error path_error(std::string_view what, const std::filesystem::path& path);

// Security attributes for a new file (or, with `folder`, a new folder whose
// entries inherit it) that only the current user may open: a protected access
// list with the one entry for the user. Null when the user's identity cannot
// be read, which leaves the system's default (the profile's own inherited list).
SECURITY_ATTRIBUTES* private_attributes(bool folder);

// Gives what is at `path` the access list of private_attributes. A file
// system that keeps no access lists (FAT or exFAT on a portable drive) refuses
// it; that is no error, a warning once per path says so.
Status make_private(const std::filesystem::path& path, bool folder);

// Creates `folder` and every missing folder above it, each open to the
// current user only. Existing folders are left as they are.
Status create_missing_folders(const std::filesystem::path& folder);

// Writes all `size` bytes; false with the last error set on failure.
// `written` (when given) is how many went out, also when it failed part-way.
bool write_all(HANDLE handle, const void* data, std::size_t size, std::size_t* written = nullptr);

// A new file open to the current user only for writing; fails when anything
// is at `path`.
Handle create_new(const std::filesystem::path& path);

}  // namespace murmex::platform::windows
