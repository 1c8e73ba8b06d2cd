#include "platform/linux/process_launcher_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "common/log.h"
#include "common/thread.h"
#include "platform/linux/posix_io.h"

extern char** environ;

namespace murmex::platform::linux_desktop {
namespace {

constexpr const char* kSystemFolders[] = {"/usr/bin", "/bin"};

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

using Deadline = std::chrono::steady_clock::time_point;

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::chrono::milliseconds time_left(Deadline deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// Without a process descriptor to wait on (an old kernel), the exit is looked
// for this often between reads.
constexpr std::chrono::milliseconds kExitCheckInterval{20};
// What the program wrote just before it exited is still in the pipes; at most
// this much more is read after its exit, so a child it left behind that keeps
// writing cannot hold the run open.
constexpr std::size_t kReadAfterExit = 1024 * 1024;

// Both outputs of a running program, read as they come and kept up to the cap.
class OutputReader {
 public:
  OutputReader(posix::FileDescriptor out, posix::FileDescriptor err, ProgramOutput& result)
      : sources_{std::move(out), std::move(err)}, sinks_{&result.standard_output, &result.standard_error} {}

  // Waits up to `timeout` for output or for `also` (a descriptor that becomes
  // readable when the program exits; -1 for none) and reads what came.
  // Returns the bytes read plus the outputs that reached their end: 0 when
  // nothing came from the program's outputs.
  std::size_t read_some(std::chrono::milliseconds timeout, int also) {
    pollfd fds[3];
    int which[3];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!sources_[i]) continue;
      fds[count] = pollfd{sources_[i].get(), POLLIN, 0};
      which[count++] = i;
    }
    if (also >= 0) {
      fds[count] = pollfd{also, POLLIN, 0};
      which[count++] = -1;
    }
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(timeout.count(), 1'000'000)));
    std::size_t total = 0;
    for (nfds_t k = 0; ready > 0 && k < count; ++k) {
      if (fds[k].revents == 0 || which[k] < 0) continue;
      const ssize_t n = ::read(fds[k].fd, buffer_, sizeof buffer_);
      if (n > 0) {
        keep(*sinks_[which[k]], static_cast<std::size_t>(n));
        total += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        sources_[which[k]].reset();
        ++total;
      }
    }
    return total;
  }
  bool open() const { return sources_[0] || sources_[1]; }

 private:
  void keep(std::string& sink, std::size_t n) {
    const std::size_t room = kMaxKeptProgramOutput - std::min(sink.size(), kMaxKeptProgramOutput);
    sink.append(buffer_, std::min(n, room));
  }

  posix::FileDescriptor sources_[2];
  std::string* sinks_[2];
  char buffer_[64 * 1024];
};

}  // namespace

// Nobody waits for a started program, but its exit status must be collected,
// or it stays behind as a zombie for as long as this process runs. One worker
// waits for all of them: a descriptor per child in one poll, plus a pipe that
// wakes it for a new child or for the end.
class ChildReaper {
 public:
  ChildReaper() = default;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  ~ChildReaper() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (worker_.joinable()) (void)worker_.join();
    // Those still running are left to the system once this process ends.
    for (const Child& child : children_) collect(child.pid);
  }

  void add(pid_t pid) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      started_ = true;
      if (Status ready = start(); !ready) {
        LOG_WARN("murmex_app_lib::platform", "{}", ready.error());
        started_ = false;
        return collect_later(pid);
      }
    }
    added_.push_back(pid);
    wake();
  }

 private:
  struct Child {
    pid_t pid;
    posix::FileDescriptor exited;  // readable once it ended; empty without process descriptors
  };
  // Without process descriptors (an old kernel), those children are looked at this often.
  static constexpr int kCheckIntervalMs = 1000;

  Status start() {
    // Neither end blocks: a wake that finds the pipe full is one too many anyway.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return make_error("pipe: {}", posix::errno_text(errno));
    wake_read_ = posix::FileDescriptor(fds[0]);
    wake_write_ = posix::FileDescriptor(fds[1]);
    auto worker = spawn_named("murmex-reaper", [this] { run(); });
    if (!worker) return Error{worker.error()};
    worker_ = std::move(worker).value();
    return {};
  }

  // Only a child that cannot be watched at all: its exit is collected when the reaper ends.
  void collect_later(pid_t pid) { children_.push_back(Child{pid, posix::FileDescriptor()}); }

  static bool collect(pid_t pid) {
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return reaped == pid || reaped < 0;
  }

  void wake() {
    if (!wake_write_) return;
    const char byte = 0;
    (void)!::write(wake_write_.get(), &byte, 1);
  }

  void run() {
    std::vector<pollfd> polled;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        for (pid_t pid : added_) children_.push_back(Child{pid, posix::FileDescriptor(::pidfd_open(pid, 0))});
        added_.clear();
      }
      std::erase_if(children_, [](const Child& child) { return collect(child.pid); });
      polled.assign(1, pollfd{wake_read_.get(), POLLIN, 0});
      bool unwatched = false;
      for (const Child& child : children_) {
        if (child.exited)
          polled.push_back(pollfd{child.exited.get(), POLLIN, 0});
        else
          unwatched = true;
      }
      if (::poll(polled.data(), polled.size(), unwatched ? kCheckIntervalMs : -1) > 0 && polled[0].revents) {
        char drained[64];
        while (::read(wake_read_.get(), drained, sizeof drained) > 0) {
        }
      }
    }
  }

  std::mutex mutex_;
  bool started_ = false;
  bool stopping_ = false;
  std::vector<pid_t> added_;
  // The worker's own, and the destructor's once the worker has ended.
  std::vector<Child> children_;
  posix::FileDescriptor wake_read_;
  posix::FileDescriptor wake_write_;
  Thread worker_;
};

PosixProcessLauncher::PosixProcessLauncher() : reaper_(std::make_unique<ChildReaper>()) {}
PosixProcessLauncher::~PosixProcessLauncher() = default;

Result<ProgramOutput> PosixProcessLauncher::run_program(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        std::chrono::milliseconds time_limit) {
  if (!program.is_absolute()) return make_error("Refusing to run a program given by a relative path: {}", program.string());
  if (auto passable = check_program_arguments(args); !passable) return std::move(passable).take_error();
  const Deadline deadline = std::chrono::steady_clock::now() + time_limit;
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
  OutputReader reader(std::move(out->read), std::move(err->read), result);
  // Becomes readable when the program exits, so one poll waits for output and
  // the exit alike; the pipes alone cannot tell, since whatever the program
  // started may hold them open long after it ended.
  posix::FileDescriptor exit_watch(::pidfd_open(pid, 0));
  int status = 0;
  bool exited = false;
  while (!exited) {
    const auto left = time_left(deadline);
    if (left.count() == 0) {
      result.timed_out = true;
      break;
    }
    const auto wait = exit_watch ? left : std::min(left, kExitCheckInterval);
    reader.read_some(wait, exit_watch ? exit_watch.get() : -1);
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    exited = reaped == pid;
  }
  if (result.timed_out) {
    ::kill(-pid, SIGKILL);
    wait_exit(pid);
    return result;
  }
  for (std::size_t drained = 0; reader.open() && drained < kReadAfterExit && time_left(deadline).count() > 0;) {
    const std::size_t n = reader.read_some(std::chrono::milliseconds(0), -1);
    if (n == 0) break;
    drained += n;
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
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
  return start_program(program, args);
}

Status PosixProcessLauncher::start_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  if (!program.is_absolute()) return make_error("Refusing to start a program given by a relative path: {}", program.string());
  if (auto passable = check_program_arguments(args); !passable) return std::move(passable).take_error();
  ArgumentVector argv(program, args);

  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.get(), environ); error != 0)
    return make_error("{}: {}", program.string(), posix::errno_text(error));
  reaper_->add(pid);
  return {};
}

Status PosixProcessLauncher::open_uri(std::string_view uri) {
  if (!is_openable_uri(uri)) return make_error("Refusing to open something that is not a URI: {}", uri);
  return spawn_system_program("xdg-open", {std::string(uri)});
}

}  // namespace murmex::platform::linux_desktop
