// The process launcher on Linux: programs from the system's program folders
// started with posix_spawn and an argument vector, URIs opened with xdg-open.
#pragma once

#include <memory>

#include "platform/process_launcher.h"

namespace murmex::platform::linux_desktop {

class ChildReaper;

class PosixProcessLauncher final : public ProcessLauncher {
 public:
  PosixProcessLauncher();
  ~PosixProcessLauncher() override;

  // Looks for `name` in /usr/bin, then /bin.
  Status spawn_system_program(std::string_view name, const std::vector<std::string>& args) override;
  // xdg-open with the URI as its one argument.
  Status open_uri(std::string_view uri) override;
  // posix_spawn; the exit is collected like that of a system program.
  Status start_program(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  // posix_spawn with three pipes; both outputs drained with poll() until the
  // program ends or the limit passes (then SIGKILL).
  Result<ProgramOutput> run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds time_limit) override;

 private:
  // Collects the exit of every program started without waiting for it.
  std::unique_ptr<ChildReaper> reaper_;
};

}  // namespace murmex::platform::linux_desktop
