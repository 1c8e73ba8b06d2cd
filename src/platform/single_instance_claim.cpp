#include "platform/single_instance_claim.h"

namespace murmex::platform {

Result<bool> SingleInstanceClaim::claim(const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                                        SecondLaunch on_second_launch) {
  std::lock_guard guard(mutex_);
  if (claimed_ || released_) return make_error("this process has claimed the single instance already");
  callback_ = std::move(on_second_launch);
  auto taken = take_claim(&args, working_dir);
  if (taken) claimed_ = true;
  return taken;
}

void SingleInstanceClaim::release() {
  std::lock_guard guard(mutex_);
  if (!claimed_ || !listening()) return;
  stop_listening();
  claimed_ = false;
  released_ = true;
}

Result<bool> SingleInstanceClaim::resume() {
  std::lock_guard guard(mutex_);
  if (!released_) return true;
  released_ = false;
  auto taken = take_claim(nullptr, {});
  if (taken && *taken) claimed_ = true;
  return taken;
}

}  // namespace murmex::platform
