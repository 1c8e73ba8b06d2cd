// What the test support's child processes do alike on every system; the rest
// is in child_process_posix.cpp and child_process_windows.cpp.
#include "platform/testing/child_process.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "common/utf8_path.h"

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

Status pass_test_from(const std::filesystem::path& folder, const std::filesystem::path& exe, const std::string& test,
                      const std::vector<std::string>& env) {
  namespace fs = std::filesystem;
  const fs::path placed = folder / exe.filename();
  std::error_code ec;
#ifdef _WIN32
  // Windows keeps the file of a running program from being removed by any of
  // its names, so a link to this one would outlive the test's folder (and a
  // later process of the same id, whose folder has the same name, could not
  // clear it); a copy goes with the folder once the child has ended.
  if (!fs::copy_file(exe, placed, ec)) return Error{"cannot place " + utf8_path(exe) + ": " + ec.message()};
#else
  fs::create_hard_link(exe, placed, ec);
  if (ec && !fs::copy_file(exe, placed, ec)) return Error{"cannot place " + utf8_path(exe) + ": " + ec.message()};
#endif
  auto run = run_program(placed, {"--gtest_filter=" + test}, env, folder);
  if (!run) return std::move(run).take_error();
  if (run->exit_code != 0 || run->out.find("[       OK ] " + test) == std::string::npos) {
    return Error{test + " did not pass from " + utf8_path(folder) + " (exit code " + std::to_string(run->exit_code) +
                 "):\n" + run->out + run->err};
  }
  return {};
}

}  // namespace murmex::test_support
