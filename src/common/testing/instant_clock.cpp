#include "common/testing/instant_clock.h"

namespace murmex::test_support {

Clock::TimerId InstantClock::schedule_via(Dispatch dispatch, Duration delay, std::function<void()> callback) {
  const TimerId id = ManualClock::schedule_via(std::move(dispatch), delay, std::move(callback));
  {
    std::lock_guard lock(scheduled_mutex_);
    ++scheduled_[delay];
  }
  scheduled_changed_.notify_all();
  return id;
}

std::size_t InstantClock::scheduled(Duration delay) const {
  std::lock_guard lock(scheduled_mutex_);
  auto it = scheduled_.find(delay);
  return it == scheduled_.end() ? 0 : it->second;
}

bool InstantClock::wait_for_scheduled(Duration delay, std::size_t count, Duration limit) const {
  std::unique_lock lock(scheduled_mutex_);
  return scheduled_changed_.wait_for(lock, limit, [&] {
    auto it = scheduled_.find(delay);
    return it != scheduled_.end() && it->second >= count;
  });
}

}  // namespace murmex::test_support
