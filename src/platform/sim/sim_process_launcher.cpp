#include "platform/sim/sim_process_launcher.h"

#include <utility>

namespace murmex::platform::sim {

Status SimProcessLauncher::spawn_system_program(std::string_view name, const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (failure_) return Error{*failure_};
  if (!is_bare_program_name(name)) return make_error("Refusing to start a program outside the system folder: {}", name);
  launches_.push_back(Launch{std::string(name), args});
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
