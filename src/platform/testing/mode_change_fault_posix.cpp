#include "platform/testing/mode_change_fault.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

// The file system is stood in for where the program meets it: the system's
// own chmod and fchmod, replaced in a test program that links this file (the
// program's definition comes before the C library's), so the platform's file
// code runs unchanged, as it would on the drive.
namespace {

std::atomic<int> g_mode_change_error{0};

template <typename Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int chmod(const char* path, mode_t mode) noexcept {
  if (const int error = g_mode_change_error.load(); error != 0) {
    errno = error;
    return -1;
  }
  static const auto system_chmod = next_definition<int (*)(const char*, mode_t)>("chmod");
  return system_chmod(path, mode);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
  if (const int error = g_mode_change_error.load(); error != 0) {
    errno = error;
    return -1;
  }
  static const auto system_fchmod = next_definition<int (*)(int, mode_t)>("fchmod");
  return system_fchmod(fd, mode);
}

namespace murmex::test_support {

ScopedModeChangeFault::ScopedModeChangeFault(int error) { g_mode_change_error.store(error); }
ScopedModeChangeFault::~ScopedModeChangeFault() { g_mode_change_error.store(0); }

}  // namespace murmex::test_support
