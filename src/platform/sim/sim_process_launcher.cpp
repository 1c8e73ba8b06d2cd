#include "platform/sim/sim_process_launcher.h"

namespace murmex::platform::sim {

Status SimProcessLauncher::spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (failure_) return Error{*failure_};
  if (!program.is_absolute()) return make_error("Refusing to start a program by relative path: {}", program.string());
  Launch launch;
  launch.kind = Launch::Kind::Program;
  launch.program = program;
  launch.args = args;
  launches_.push_back(std::move(launch));
  return {};
}

Status SimProcessLauncher::open_uri(std::string_view uri) {
  std::lock_guard lock(mutex_);
  if (failure_) return Error{*failure_};
  Launch launch;
  launch.kind = Launch::Kind::Uri;
  launch.uri = std::string(uri);
  launches_.push_back(std::move(launch));
  return {};
}

void SimProcessLauncher::fail_with(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

std::vector<Launch> SimProcessLauncher::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

}  // namespace murmex::platform::sim
