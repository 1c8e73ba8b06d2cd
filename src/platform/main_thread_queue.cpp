#include "platform/main_thread_queue.h"

#include "common/log.h"
#include "common/thread.h"

namespace murmex::platform {

bool MainThreadQueue::drain() {
  std::size_t budget;
  {
    std::lock_guard lock(mutex_);
    budget = queue_.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Nothing may unwind into the system's dispatch.
    try {
      job();
    } catch (...) {
      LOG_ERROR("murmex_app_lib::platform", "work on the main thread failed: {}", describe_current_exception());
    }
  }
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) return true;
  drain_scheduled_ = false;
  return false;
}

}  // namespace murmex::platform
