#include "platform/testing/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

#include <stdexcept>
#include <utility>

#include "common/testing/test_files.h"
#include "platform/linux/linux_platform.h"

extern char** environ;

namespace murmex::test_support {
namespace {

// This process's environment with `env` (NAME=VALUE entries) laid over it: an
// entry hides the inherited variable of the same name, which getenv() would
// otherwise still find first.
class Environment {
 public:
  explicit Environment(const std::vector<std::string>& env) : extra_(env) {
    auto overridden = [&](std::string_view entry) {
      const auto name = entry.substr(0, entry.find('=') + 1);
      for (const auto& e : extra_)
        if (std::string_view(e).substr(0, e.find('=') + 1) == name) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!overridden(*e)) pointers_.push_back(*e);
    for (auto& entry : extra_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> extra_;
  std::vector<char*> pointers_;
};

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return exit_code_of(status);
}

}  // namespace

Result<ChildTest> ChildTest::start(std::string exe, std::string filter, const std::vector<std::string>& env) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return Error{"pipe failed"};
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return Error{"pipe failed"};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  Environment environment(env);
  std::string filter_arg = "--gtest_filter=" + filter;
  char* argv[] = {exe.data(), filter_arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environment.get());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return Error{"posix_spawn failed"};
  }
  return ChildTest(pid, in[1], ::fdopen(out[0], "r"));
}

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

void ChildTest::send(std::string_view text) {
  while (in_ >= 0 && !text.empty()) {
    const ssize_t n = ::write(in_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ChildTest::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

int ChildTest::wait_for_exit(pid_t pid) { return wait_for(pid); }

int ChildTest::kill_and_wait() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  return wait();
}

Result<ProgramRun> run_program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const std::filesystem::path& scratch,
                               std::optional<std::string> argv0) {
  const auto out_path = scratch / "program.out";
  const auto err_path = scratch / "program.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  Environment environment(env);

  std::vector<std::string> arguments;
  arguments.push_back(argv0 ? *argv0 : exe.string());
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environment.get());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error{"posix_spawn failed"};
  ProgramRun run;
  run.exit_code = wait_for(pid);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

std::filesystem::path this_test_program() {
  auto path = platform::linux_desktop::ProcSelfExe{}.executable_path();
  if (!path) throw std::runtime_error(path.error());
  return *path;
}

bool can_make_speech() { return true; }

Status make_speech(const std::string& text, const std::filesystem::path& voice,
                   const std::vector<std::string>& sox_options, const std::filesystem::path& output,
                   const std::vector<std::string>& sox_effects) {
  // The build speaks its fixtures through the same script (cmake/speak.cmake).
  auto list = [](const std::vector<std::string>& items) {
    std::string joined;
    for (const auto& item : items) joined += (joined.empty() ? "" : ";") + item;
    return joined;
  };
  auto spoke = run_program(
      MURMEX_CMAKE,
      {"-DTEXT=" + text, "-DVOICE=" + voice.string(), "-DOUTPUT=" + output.string(),
       "-DSOX_OPTIONS=" + list(sox_options), "-DSOX_EFFECTS=" + list(sox_effects), "-P", MURMEX_SPEAK_SCRIPT},
      {}, voice.parent_path());
  if (!spoke) return std::move(spoke).take_error();
  if (spoke->exit_code != 0) return Error{spoke->err};
  return {};
}

}  // namespace murmex::test_support
