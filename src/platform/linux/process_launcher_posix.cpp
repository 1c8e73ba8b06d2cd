#include "platform/linux/process_launcher_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/log.h"
#include "common/thread.h"
#include "platform/linux/posix_io.h"

extern char** environ;

namespace murmex::platform::linux_desktop {
namespace {

constexpr const char* kSystemFolders[] = {"/usr/bin", "/bin"};

// Nobody waits for the program, but its exit status must be collected, or it
// stays behind as a zombie for as long as this process runs.
void reap_in_background(pid_t pid) {
  auto reaper = spawn_named("murmex-reaper", [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  if (!reaper) LOG_WARN("murmex::platform", "{}", reaper.error());
}

// The program's path and its arguments as the NULL-terminated vector the
// spawn call takes; the strings live as long as this object.
class ArgumentVector {
 public:
  ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& args) {
    owned_.reserve(args.size() + 1);
    owned_.push_back(program.string());
    owned_.insert(owned_.end(), args.begin(), args.end());
    for (auto& arg : owned_) pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> owned_;
  std::vector<char*> pointers_;
};

// A pipe whose ends are closed in this process on every path; the child gets
// its end through the spawn file actions.
struct Pipe {
  posix::FileDescriptor read;
  posix::FileDescriptor write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error("pipe: {}", posix::errno_text(errno));
  return Pipe{posix::FileDescriptor(fds[0]), posix::FileDescriptor(fds[1])};
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

Result<ProgramOutput> PosixProcessLauncher::run_program(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        std::chrono::milliseconds time_limit) {
  if (!program.is_absolute()) return make_error("Refusing to run a program given by a relative path: {}", program.string());
  auto in = make_pipe();
  auto out = make_pipe();
  auto err = make_pipe();
  if (!in) return std::move(in).take_error();
  if (!out) return std::move(out).take_error();
  if (!err) return std::move(err).take_error();

  ArgumentVector argv(program, args);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in->read.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, out->write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err->write.get(), STDERR_FILENO);
  // Its own process group, so that the time limit stops whatever it started too.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.get(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return make_error("{}", posix::errno_text(error));
  // The child holds its own copies now; an empty standard input is a closed pipe.
  in->read.reset();
  in->write.reset();
  out->write.reset();
  err->write.reset();

  ProgramOutput result;
  posix::FileDescriptor* sources[2] = {&out->read, &err->read};
  std::string* sinks[2] = {&result.standard_output, &result.standard_error};
  auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (out->read || err->read) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!*sources[i]) continue;
      fds[count] = pollfd{sources[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t k = 0; ready > 0 && k < count; ++k) {
      if (fds[k].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0)
        sinks[which[k]]->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        sources[which[k]]->reset();
    }
  }
  if (result.timed_out) ::kill(-pid, SIGKILL);
  int status = wait_exit(pid);
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

Status PosixProcessLauncher::spawn_system_program(std::string_view name, const std::vector<std::string>& args) {
  if (!is_bare_program_name(name)) return make_error("Refusing to start a program outside the system folder: {}", name);
  std::filesystem::path program;
  for (const char* folder : kSystemFolders) {
    std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) {
      program = candidate;
      break;
    }
  }
  if (program.empty()) return make_error("{}: {}", name, posix::errno_text(ENOENT));

  ArgumentVector argv(program, args);

  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.get(), environ); error != 0)
    return make_error("{}: {}", program.string(), posix::errno_text(error));
  reap_in_background(pid);
  return {};
}

Status PosixProcessLauncher::open_uri(std::string_view uri) {
  if (!is_openable_uri(uri)) return make_error("Refusing to open something that is not a URI: {}", uri);
  return spawn_system_program("xdg-open", {std::string(uri)});
}

}  // namespace murmex::platform::linux_desktop
