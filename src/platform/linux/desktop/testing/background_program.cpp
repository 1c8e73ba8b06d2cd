#include "platform/linux/desktop/testing/background_program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murmex::test_support {
namespace {

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Milliseconds left until `deadline`, for poll().
int left_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

BackgroundProgram::BackgroundProgram(pid_t pid, int pidfd)
    : pid_(pid), pidfd_(pidfd), stop_(eventfd(0, EFD_CLOEXEC)) {}

Result<std::unique_ptr<BackgroundProgram>> BackgroundProgram::start(const std::filesystem::path& exe,
                                                                     const std::vector<std::string>& args,
                                                                     const std::vector<std::string>& env,
                                                                     const std::filesystem::path& transcript) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return Error{"pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::vector<std::string> argv_text = {exe.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return make_error("{} could not be started", exe.string());
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  std::unique_ptr<BackgroundProgram> program(new BackgroundProgram(pid, pidfd));
  if (pidfd < 0) {
    close(out[0]);
    return Error{"pidfd_open failed"};
  }
  auto reader = spawn_named("test-output", [raw = program.get(), fd = out[0], transcript] { raw->collect(fd, transcript); });
  if (!reader) {
    close(out[0]);
    return std::move(reader).take_error();
  }
  program->reader_ = std::move(reader).value();
  return program;
}

void BackgroundProgram::collect(int fd, std::filesystem::path transcript) {
  std::FILE* copy = std::fopen(transcript.c_str(), "w");
  for (;;) {
    // The program's end or the stop notice ends the reading even while the
    // program's own children still hold the pipe open; what the program
    // wrote before it ended is read first.
    pollfd fds[3] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents == 0) break;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (copy) {
      std::fwrite(buffer, 1, static_cast<std::size_t>(got), copy);
      std::fflush(copy);
    }
    std::lock_guard lock(mutex_);
    output_.append(buffer, static_cast<std::size_t>(got));
    grown_.notify_all();
  }
  if (copy) std::fclose(copy);
  close(fd);
  std::lock_guard lock(mutex_);
  output_ended_ = true;
  grown_.notify_all();
}

BackgroundProgram::~BackgroundProgram() {
  if (!exit_code_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  const std::uint64_t one = 1;
  (void)!write(stop_, &one, sizeof one);
  (void)reader_.join();
  close(stop_);
  if (pidfd_ >= 0) close(pidfd_);
}

bool BackgroundProgram::wait_for_output(const std::function<bool(std::string_view)>& done,
                                        std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return grown_.wait_for(lock, limit, [&] { return done(output_) || output_ended_; }) && done(output_);
}

std::string BackgroundProgram::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

void BackgroundProgram::send_signal(int signal) const {
  if (!exit_code_) kill(pid_, signal);
}

std::optional<int> BackgroundProgram::wait_for_exit(std::chrono::milliseconds limit) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pollfd fd{pidfd_, POLLIN, 0};
    const int polled = poll(&fd, 1, left_until(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    break;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_code_ = exit_code_of(status);
  return exit_code_;
}

}  // namespace murmex::test_support
