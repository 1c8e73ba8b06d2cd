// Injectable time: monotonic and wall clocks, sleeping and one-shot timers.
// Production code uses system_clock(); tests drive a ManualClock and never
// sleep for a fixed time to wait for something.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>

#include "common/change_notice.h"

namespace murmex {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;
  using TimerId = std::uint64_t;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual WallTime wall_now() const = 0;
  virtual void sleep_for(Duration duration) = 0;
  // Takes a due timer's job and sees that it runs (or destroys it unrun, which
  // counts as cancelled); it must return without waiting for the job.
  using Dispatch = std::function<void(std::function<void()> job)>;

  // Runs `callback` once, `delay` from now: on the clock's timer thread for the
  // system clock, inside advance() for a manual clock. Never runs it inline.
  virtual TimerId schedule(Duration delay, std::function<void()> callback) {
    return schedule_via(nullptr, delay, std::move(callback));
  }
  // As schedule(), but the timer thread (or advance()) only hands the due
  // callback to `dispatch`, so a slow callback holds up no other timer. An
  // empty dispatch runs it right there, as schedule() does.
  virtual TimerId schedule_via(Dispatch dispatch, Duration delay, std::function<void()> callback) = 0;
  // True when the timer had not started yet and now never will, also when it
  // was already handed to its dispatch. A callback already running is not
  // waited for.
  virtual bool cancel(TimerId id) = 0;
};

namespace detail {
// A timer waiting in a clock's queue.
struct PendingTimer {
  Clock::TimerId id;
  Clock::Dispatch dispatch;
  std::function<void()> callback;
};
// The timers handed to their dispatch that have not started yet (clock.cpp).
class Handoffs;
}  // namespace detail

// The process-wide real clock; its timer thread starts on first schedule().
std::shared_ptr<Clock> system_clock();

// A clock that moves only when told to. sleep_for() blocks until another thread
// advances the clock far enough (or returns at once for a zero duration).
// now() starts well past the steady clock's epoch, as a real uptime would.
class ManualClock : public Clock {
 public:
  explicit ManualClock(WallTime wall_start = WallTime(std::chrono::seconds(1'700'000'000)));

  TimePoint now() const override;
  WallTime wall_now() const override;
  void sleep_for(Duration duration) override;
  using Clock::schedule;
  TimerId schedule_via(Dispatch dispatch, Duration delay, std::function<void()> callback) override;
  bool cancel(TimerId id) override;

  // Moves time forward, running every timer that falls due, in due order, on
  // the calling thread (with the clock's lock released). A timer with a
  // dispatch is handed over at its due time without waiting for the ones
  // handed over before it; advance() returns once all it handed over have
  // ended, and runs the timers they scheduled within the window too.
  void advance(Duration duration);
  std::size_t pending_timers() const;
  // Number of threads in sleep_for() whose wake-up time is still ahead.
  std::size_t sleepers() const;
  // Block until at least `count` threads sleep in sleep_for() / at least
  // `count` timers are pending, so a test can advance only once the code under
  // test is waiting. False when that did not happen within `limit` of real
  // time (a safety net against a hung test, not a way to wait).
  bool wait_for_sleepers(std::size_t count, Duration limit = std::chrono::seconds(10)) const;
  bool wait_for_timers(std::size_t count, Duration limit = std::chrono::seconds(10)) const;
  // Told of every change of time, timers or sleepers, for a test that waits
  // on the clock together with state of its own.
  ChangeNotice& changes() { return changes_; }

 private:
  void tell_moved();  // with mutex_ held
  mutable std::mutex mutex_;
  mutable std::condition_variable moved_;  // any change: time, timers, sleepers
  Duration elapsed_{0};
  WallTime wall_start_;
  TimerId next_id_ = 1;
  std::multimap<Duration, detail::PendingTimer> timers_;
  std::shared_ptr<detail::Handoffs> handoffs_;
  std::size_t waiting_sleepers() const;  // with mutex_ held
  std::multiset<Duration> sleeping_until_;  // deadlines of the threads in sleep_for()
  ChangeNotice changes_;
};

}  // namespace murmex
