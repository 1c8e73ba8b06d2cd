#include "platform/linux/desktop/testing/xvfb.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace murmex::test_support {

std::optional<std::string> XvfbServer::program() {
  for (const char* path : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
    if (access(path, X_OK) == 0) return std::string(path);
  return std::nullopt;
}

Result<XvfbServer> XvfbServer::start(std::chrono::milliseconds limit) {
  auto exe = program();
  if (!exe) return Error{"Xvfb is not installed"};
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return Error{"pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end goes to the server as descriptor 3 (dup2 clears CLOEXEC).
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {*exe,     "-displayfd", "3",    "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp",     "-noreset"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  if (rc != 0) {
    close(ready[0]);
    return Error{"Xvfb could not be started"};
  }
  XvfbServer server(pid, "");
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{ready[0], POLLIN, 0};
    const int polled = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[32];
    const ssize_t got = read(ready[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  if (number.empty() || number.back() != '\n') return Error{"Xvfb did not become ready"};
  number.pop_back();
  server.display_ = ":" + number;
  return server;
}

XvfbServer::XvfbServer(XvfbServer&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) {
  other.pid_ = -1;
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace murmex::test_support
