// A process launcher for tests: records what would have been started, opened
// or run, runs scripted programs instead of real ones, and can refuse on
// demand. Starts nothing.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_launcher.h"

namespace murmex::platform::sim {

struct Launch {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Launch&) const = default;
};

// What a scripted program does when run: how it ends, what it writes and how
// long it would run.
struct ScriptedRun {
  int exit_code = 0;
  std::string standard_output;
  std::string standard_error;
  std::chrono::milliseconds run_time{0};
};

class SimProcessLauncher final : public ProcessLauncher {
 public:
  // A name that is not a bare program name, or a text that is not a URI, is
  // refused as the real launcher refuses it.
  Status spawn_system_program(std::string_view name, const std::vector<std::string>& args) override;
  Status open_uri(std::string_view uri) override;
  // Recorded among the launches under its full path; a relative path or an
  // argument that cannot be passed whole is refused as the real launcher does.
  Status start_program(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  // Runs the program scripted for that path; an unknown path cannot be
  // started. One whose run time passes the limit is reported as timed out,
  // with no exit code and what it wrote. Arguments and outputs follow the
  // real launcher's rules: a NUL in an argument is refused, outputs are cut
  // to kMaxKeptProgramOutput.
  Result<ProgramOutput> run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds time_limit) override;
  void script_program(std::filesystem::path program, std::function<ScriptedRun(const std::vector<std::string>&)> run);
  std::vector<Launch> runs() const;

  // While set, every launch and open fails with this text and is not recorded.
  void fail_with(std::string message);
  std::vector<Launch> launches() const;
  std::vector<std::string> opened_uris() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
  std::vector<std::string> opened_;
  std::vector<Launch> runs_;
  std::map<std::filesystem::path, std::function<ScriptedRun(const std::vector<std::string>&)>> programs_;
  std::optional<std::string> failure_;
};

}  // namespace murmex::platform::sim
