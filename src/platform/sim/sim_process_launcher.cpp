#include "platform/sim/sim_process_launcher.h"

#include <algorithm>
#include <utility>

namespace murmex::platform::sim {

Status SimProcessLauncher::spawn_system_program(std::string_view name, const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (failure_) return Error{*failure_};
  if (!is_bare_program_name(name)) return make_error("Refusing to start a program outside the system folder: {}", name);
  launches_.push_back(Launch{std::string(name), args});
  return {};
}

Status SimProcessLauncher::start_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (failure_) return Error{*failure_};
  if (!program.is_absolute()) return make_error("Refusing to start a program given by a relative path: {}", program.string());
  if (auto passable = check_program_arguments(args); !passable) return std::move(passable).take_error();
  launches_.push_back(Launch{program.string(), args});
  return {};
}

Status SimProcessLauncher::open_uri(std::string_view uri) {
  std::lock_guard lock(mutex_);
  if (failure_) return Error{*failure_};
  if (!is_openable_uri(uri)) return make_error("Refusing to open something that is not a URI: {}", uri);
  opened_.emplace_back(uri);
  return {};
}

Result<ProgramOutput> SimProcessLauncher::run_program(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::milliseconds time_limit) {
  std::function<ScriptedRun(const std::vector<std::string>&)> behaviour;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return Error{*failure_};
    if (!program.is_absolute())
      return make_error("Refusing to run a program given by a relative path: {}", program.string());
    if (auto passable = check_program_arguments(args); !passable) return std::move(passable).take_error();
    auto it = programs_.find(program);
    if (it == programs_.end()) return Error{"No such file or directory (os error 2)"};
    behaviour = it->second;
    runs_.push_back(Launch{program.string(), args});
  }
  ScriptedRun run = behaviour(args);
  run.standard_output.resize(std::min(run.standard_output.size(), kMaxKeptProgramOutput));
  run.standard_error.resize(std::min(run.standard_error.size(), kMaxKeptProgramOutput));
  ProgramOutput output{run.exit_code, std::move(run.standard_output), std::move(run.standard_error), false};
  if (run.run_time > time_limit) {
    output.exit_code.reset();
    output.timed_out = true;
  }
  return output;
}

void SimProcessLauncher::script_program(std::filesystem::path program,
                                        std::function<ScriptedRun(const std::vector<std::string>&)> run) {
  std::lock_guard lock(mutex_);
  programs_[std::move(program)] = std::move(run);
}

std::vector<Launch> SimProcessLauncher::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

void SimProcessLauncher::fail_with(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

std::vector<Launch> SimProcessLauncher::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

std::vector<std::string> SimProcessLauncher::opened_uris() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace murmex::platform::sim
