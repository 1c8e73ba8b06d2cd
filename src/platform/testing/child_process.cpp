// What the test support's child processes do alike on every system; the rest
// is in child_process_posix.cpp and child_process_windows.cpp.
#include "platform/testing/child_process.h"

#include <utility>

namespace murmex::test_support {

ChildTest::ChildTest(ChildTest&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, nullptr)),
      exit_code_(other.exit_code_) {}

ChildTest::~ChildTest() { kill_and_wait(); }

int ChildTest::wait() {
  // The end of its input first, so a child that reads to the end stops there.
  close_input();
  if (pid_ > 0) {
    exit_code_ = wait_for_exit(pid_);
    pid_ = -1;
  }
  if (out_) {
    std::fclose(out_);
    out_ = nullptr;
  }
  return exit_code_;
}

}  // namespace murmex::test_support
