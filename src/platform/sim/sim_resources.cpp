#include "platform/sim/sim_resources.h"

namespace murmex::platform::sim {

Result<std::filesystem::path> SimResources::resolve_resource(std::string_view relative) const {
  std::lock_guard lock(mutex_);
  if (failure_) return Error{*failure_};
  if (!root_) return Error{"resource directory not set"};
  return join_resource_path(*root_, relative);
}

void SimResources::set_root(std::filesystem::path root) {
  std::lock_guard lock(mutex_);
  root_ = std::move(root);
  failure_.reset();
}

void SimResources::fail_with(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

}  // namespace murmex::platform::sim
