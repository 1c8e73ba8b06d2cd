// A one-shot meeting point for a test's threads, used as std::latch is, on a
// mutex and a condition variable. libstdc++ 12 builds std::latch, where the
// system has no futex (Windows), on a pool of condition variables whose
// waiter reads the count before it takes the pool's lock and whose notifier
// never takes it: a count that reaches zero in between wakes nobody, and the
// waiter sleeps for good (under wine, two threads meeting at one hang within
// a few thousand rounds).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace murmex::test_support {

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down() {
    std::lock_guard lock(mutex_);
    arrive();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return count_ == 0; });
  }
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    arrive();
    opened_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  void arrive() {
    if (count_ > 0 && --count_ == 0) opened_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable opened_;
  std::ptrdiff_t count_;
};

}  // namespace murmex::test_support
