#include "platform/linux/process_launcher_posix.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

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

  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); error != 0)
    return make_error("{}: {}", program.string(), posix::errno_text(error));
  reap_in_background(pid);
  return {};
}

Status PosixProcessLauncher::open_uri(std::string_view uri) {
  if (!is_openable_uri(uri)) return make_error("Refusing to open something that is not a URI: {}", uri);
  return spawn_system_program("xdg-open", {std::string(uri)});
}

}  // namespace murmex::platform::linux_desktop
