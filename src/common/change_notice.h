// A change notice: an object calls notify() after each change of the state it
// lets others watch, and whoever watches (a test waiting for a stage, say)
// hears of it and checks again instead of polling. With nobody watching, a
// notice costs one atomic load.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace murmex {

class ChangeNotice {
 public:
  ChangeNotice() = default;
  ChangeNotice(const ChangeNotice&) = delete;
  ChangeNotice& operator=(const ChangeNotice&) = delete;

  // `observer` runs after every later change for as long as the notice lives,
  // on the changing thread and possibly under the owner's locks: it may only
  // take note of the change (wake a waiter), never call back into the owner.
  void watch(std::function<void()> observer);

  void notify() const {
    // Sequentially consistent: a watcher that found the old state after
    // watch() returned is sure to be told of the change that replaced it.
    if (watched_.load()) tell_observers();
  }

 private:
  void tell_observers() const;

  std::atomic<bool> watched_{false};
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> observers_;
};

}  // namespace murmex
