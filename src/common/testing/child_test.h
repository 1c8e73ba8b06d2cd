// Runs a test program again as a child process with one test selected and
// extra environment variables, reading what the child prints; for tests that
// kill a process in the middle of its work.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/result.h"

namespace murmex::test_support {

class ChildTest {
 public:
  // `exe` is the test program (MURMEX_TEST_EXE), `filter` a gtest filter,
  // `env` entries of the form NAME=VALUE added to this process's environment.
  static Result<ChildTest> start(std::string exe, std::string filter, const std::vector<std::string>& env);
  ChildTest(ChildTest&& other) noexcept;
  ChildTest& operator=(ChildTest&&) = delete;
  ChildTest(const ChildTest&) = delete;
  ~ChildTest();

  // The next line the child printed (with its newline); false at the end.
  bool read_line(std::string& line);
  // SIGKILL, then waits for the child to end.
  void kill_and_wait();

 private:
  ChildTest(pid_t pid, FILE* out) : pid_(pid), out_(out) {}
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace murmex::test_support
