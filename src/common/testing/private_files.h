// Checks that what the program writes is the user's alone: a umask for the
// length of a test, the permission bits of a file or folder, and attempts to
// open files and list folders as another user.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/result.h"

namespace murmex::test_support {

// Sets the process's file-creation mask, and puts the old one back on destruction.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// The permission bits of what is at `path`, links followed, in octal
// ("0700"); "missing" when nothing is there.
std::string permission_bits(const std::filesystem::path& path);

// Opens each file for reading and each folder for listing as another user
// (uid and gid 65534, "nobody"), each on its own, whatever the folders above
// it allow. Returns one line for each that was not refused with "Permission
// denied": "{path}: opened", or the other error it met. An error when this
// process cannot act as another user (only root can).
Result<std::vector<std::string>> open_to_another_user(const std::vector<std::filesystem::path>& paths);

// Expects each of `folders` to be 0700 and each of `files` 0600. A system
// that keeps no access lists (wine) cannot show it: that is reported as
// skipped (GTEST_SKIP), so call it at the end of a test.
void expect_private(const std::vector<std::filesystem::path>& folders, const std::vector<std::filesystem::path>& files);

// What expect_private expects, and another user refused every one of them.
// When this process cannot act as another user, that last part is reported
// as skipped (GTEST_SKIP), so call it at the end of a test.
void expect_users_alone(const std::vector<std::filesystem::path>& folders,
                        const std::vector<std::filesystem::path>& files);

}  // namespace murmex::test_support
