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

Status SimProcessLauncher::open_uri(std::string_view uri) {
  std::lock_guard lock(mutex_);
  if (failure_) return Error{*failure_};
  if (!is_openable_uri(uri)) return make_error("Refusing to open something that is not a URI: {}", uri);
  opened_.emplace_back(uri);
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

std::vector<std::string> SimProcessLauncher::opened_uris() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace murmex::platform::sim
