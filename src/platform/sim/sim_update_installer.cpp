#include "platform/sim/sim_update_installer.h"

namespace murmex::platform::sim {

SimUpdateInstaller::SimUpdateInstaller(std::string target, Observer observer)
    : target_(std::move(target)), observer_(std::move(observer)) {}

std::string SimUpdateInstaller::target() const { return target_; }

Status SimUpdateInstaller::install(const UpdatePackage& package) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return Error{*failure_};
    installed_.push_back(package);
  }
  if (observer_) observer_(package);
  return {};
}

void SimUpdateInstaller::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::vector<UpdatePackage> SimUpdateInstaller::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

}  // namespace murmex::platform::sim
