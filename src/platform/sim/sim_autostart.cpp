#include "platform/sim/sim_autostart.h"

namespace murmex::platform::sim {

Result<bool> SimAutostart::is_enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

Status SimAutostart::enable() { return change(true); }
Status SimAutostart::disable() { return change(false); }

Status SimAutostart::change(bool enabled) {
  std::lock_guard lock(mutex_);
  ++changes_;
  if (failure_) return Error{*failure_};
  enabled_ = enabled;
  return {};
}

int SimAutostart::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

void SimAutostart::fail(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

}  // namespace murmex::platform::sim
