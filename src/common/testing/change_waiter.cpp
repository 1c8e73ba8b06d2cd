#include "common/testing/change_waiter.h"

#include <chrono>

namespace murmex::test_support {

void ChangeWaiter::Shared::bump() {
  {
    std::lock_guard lock(mutex);
    ++generation;
  }
  changed.notify_all();
}

void ChangeWaiter::watch(ChangeNotice& notice) {
  notice.watch([shared = shared_] { shared->bump(); });
}

void ChangeWaiter::changed() const { shared_->bump(); }

bool ChangeWaiter::wait_until(const std::function<bool()>& pred, Clock::Duration limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The generation is read before the check, so a change the check missed
    // has moved it on and the wait below returns at once.
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(shared_->mutex);
      seen = shared_->generation;
    }
    // Checked without the waiter's lock: the predicate takes the watched
    // objects' locks, under which their notices may wake this waiter.
    if (pred()) return true;
    std::unique_lock lock(shared_->mutex);
    if (!shared_->changed.wait_until(lock, deadline, [&] { return shared_->generation != seen; })) {
      lock.unlock();
      return pred();
    }
  }
}

}  // namespace murmex::test_support
