#include "common/testing/child_test.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace murmex::test_support {

Result<ChildTest> ChildTest::start(std::string exe, std::string filter, const std::vector<std::string>& env) {
  int out[2];
  if (::pipe(out) != 0) return Error{"pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> extra = env;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (auto& entry : extra) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string filter_arg = "--gtest_filter=" + filter;
  char* argv[] = {exe.data(), filter_arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return Error{"posix_spawn failed"};
  }
  return ChildTest(pid, ::fdopen(out[0], "r"));
}

ChildTest::ChildTest(ChildTest&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, nullptr)) {}

ChildTest::~ChildTest() { kill_and_wait(); }

bool ChildTest::read_line(std::string& line) {
  line.clear();
  if (!out_) return false;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out_)) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') return true;
  }
  return !line.empty();
}

void ChildTest::kill_and_wait() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (out_) {
    std::fclose(out_);
    out_ = nullptr;
  }
}

}  // namespace murmex::test_support
