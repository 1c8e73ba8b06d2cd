// Stands in for a file system that keeps no permission bits (FAT or exFAT on
// a portable drive), which a test cannot mount: while one of these lives,
// every change of a file's or folder's permission bits in the test program
// (the system's chmod and fchmod) fails with the given error.
#pragma once

namespace murmex::test_support {

class ScopedModeChangeFault {
 public:
  explicit ScopedModeChangeFault(int error);
  ~ScopedModeChangeFault();
  ScopedModeChangeFault(const ScopedModeChangeFault&) = delete;
  ScopedModeChangeFault& operator=(const ScopedModeChangeFault&) = delete;
};

}  // namespace murmex::test_support
