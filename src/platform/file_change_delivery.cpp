#include "platform/file_change_delivery.h"

#include "common/log.h"
#include "common/thread.h"

namespace murmex::platform {

void FileChangeDelivery::deliver(const FileChangeBatch& batch) const {
  for (const auto& [watch, change] : batch) {
    std::lock_guard call(watch->call_mutex_);
    if (watch->ended_) continue;
    try {
      watch->on_change_(change);
    } catch (...) {
      LOG_ERROR("murmex_app_lib::platform", "A file watch's handler failed: {}", describe_current_exception());
    }
  }
}

void FileChangeDelivery::end(WatchedHandler& watch) const {
  if (deliverer_.load() == std::this_thread::get_id()) {
    // This thread holds the call's lock up its stack.
    watch.ended_ = true;
    return;
  }
  std::lock_guard call(watch.call_mutex_);
  watch.ended_ = true;
}

}  // namespace murmex::platform
