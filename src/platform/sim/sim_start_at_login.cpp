#include "platform/sim/sim_start_at_login.h"

namespace murmex::platform::sim {

Status SimStartAtLogin::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  ++changes_;
  if (failure_) return Error{*failure_};
  enabled_ = enabled;
  return {};
}

bool SimStartAtLogin::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

int SimStartAtLogin::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

void SimStartAtLogin::fail(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

}  // namespace murmex::platform::sim
