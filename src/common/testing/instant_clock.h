// A manual clock whose sleeps move time on at once: the fixed waits of the
// program (paste pacing, clipboard restore) cost a test nothing and never
// need a second thread to advance the clock. It also counts the timers
// scheduled on it, so a test can move time only once a wait it means has begun.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>

#include "common/clock.h"

namespace murmex::test_support {

class InstantClock final : public ManualClock {
 public:
  void sleep_for(Duration duration) override { advance(duration); }
  using ManualClock::schedule;
  // Every timer passes here, also those a pooled clock hands on.
  TimerId schedule_via(Dispatch dispatch, Duration delay, std::function<void()> callback) override;
  // Timers of exactly `delay` scheduled so far.
  std::size_t scheduled(Duration delay) const;
  // Waits (real time, bounded) until `count` timers of `delay` have been
  // scheduled.
  bool wait_for_scheduled(Duration delay, std::size_t count, Duration limit = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex scheduled_mutex_;
  mutable std::condition_variable scheduled_changed_;
  std::map<Duration, std::size_t> scheduled_;
};

}  // namespace murmex::test_support
