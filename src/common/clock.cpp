#include "common/clock.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "common/log.h"
#include "common/thread.h"

namespace murmex {
namespace {

// Removes the timer `id` from a clock's queue and hands its callback back, so
// the caller can destroy it after letting go of the clock's lock. Nothing when
// the timer already ran or was cancelled.
template <typename Timers>
std::optional<std::function<void()>> take_timer(Timers& timers, Clock::TimerId id) {
  auto it = std::find_if(timers.begin(), timers.end(), [&](const auto& t) { return t.second.first == id; });
  if (it == timers.end()) return std::nullopt;
  std::function<void()> callback = std::move(it->second.second);
  timers.erase(it);
  return callback;
}

// A callback that throws must not take the timer thread (or a test's
// advance()) down with it.
void run_timer(std::function<void()>& callback) {
  try {
    callback();
  } catch (...) {
    LOG_ERROR("murmex::clock", "timer callback panicked: {}", describe_current_exception());
  }
}

// Keeps `now + delay` far from overflow for "never" delays such as Duration::max().
Clock::Duration clamp_delay(Clock::Duration delay) {
  constexpr Clock::Duration kLongest = std::chrono::hours(24 * 365 * 100);
  return std::clamp(delay, Clock::Duration::zero(), kLongest);
}

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }

  TimerId schedule(Duration delay, std::function<void()> callback) override {
    std::unique_lock lock(mutex_);
    const TimerId id = next_id_++;
    timers_.emplace(now() + clamp_delay(delay), std::make_pair(id, std::move(callback)));
    if (!thread_.joinable()) {
      auto started = spawn_named("murmex-timer", [this] { run(); });
      if (started) {
        thread_ = std::move(started).value();
      } else {
        // The timer stays queued; the next schedule() tries again.
        lock.unlock();
        LOG_ERROR("murmex::clock", "{}", started.error());
        return id;
      }
    }
    lock.unlock();
    changed_.notify_one();
    return id;
  }

  bool cancel(TimerId id) override {
    std::optional<std::function<void()>> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    dropped = take_timer(timers_, id);
    return dropped.has_value();
  }

 private:
  // The clock lives for the whole process, so this loop never ends.
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (timers_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto first = timers_.begin();
      if (const TimePoint due = first->first; due > now()) {
        // A copy: cancel() may erase the timer while this thread waits.
        changed_.wait_until(lock, due);
        continue;
      }
      auto callback = std::move(first->second.second);
      timers_.erase(first);
      lock.unlock();
      run_timer(callback);
      callback = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  TimerId next_id_ = 1;
  std::multimap<TimePoint, std::pair<TimerId, std::function<void()>>> timers_;
  Thread thread_;
};

// Where a manual clock's monotonic time starts; a real steady clock is far
// from zero too, so code that treats a zero time point as "never" behaves.
constexpr Clock::TimePoint kManualStart{std::chrono::hours(24 * 10)};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  // Never destroyed: its timer thread may still run callbacks while statics go away.
  static auto* instance = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *instance;
}

ManualClock::ManualClock(WallTime wall_start) : wall_start_(wall_start) {}

Clock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return kManualStart + std::chrono::duration_cast<TimePoint::duration>(elapsed_);
}

Clock::WallTime ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_start_ + std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

void ManualClock::sleep_for(Duration duration) {
  if (duration <= Duration::zero()) return;
  std::unique_lock lock(mutex_);
  const Duration until = elapsed_ + clamp_delay(duration);
  const auto entry = sleeping_until_.insert(until);
  moved_.notify_all();
  moved_.wait(lock, [&] { return elapsed_ >= until; });
  sleeping_until_.erase(entry);
}

Clock::TimerId ManualClock::schedule(Duration delay, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  const TimerId id = next_id_++;
  timers_.emplace(elapsed_ + clamp_delay(delay), std::make_pair(id, std::move(callback)));
  moved_.notify_all();
  return id;
}

bool ManualClock::cancel(TimerId id) {
  std::optional<std::function<void()>> dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  dropped = take_timer(timers_, id);
  if (!dropped) return false;
  moved_.notify_all();
  return true;
}

void ManualClock::advance(Duration duration) {
  std::unique_lock lock(mutex_);
  const Duration until = elapsed_ + clamp_delay(duration);
  // One timer at a time, so callbacks see now() at their own due time and
  // timers they schedule within the window run in order too.
  while (!timers_.empty() && timers_.begin()->first <= until) {
    auto node = timers_.extract(timers_.begin());
    elapsed_ = std::max(elapsed_, node.key());
    moved_.notify_all();
    lock.unlock();
    run_timer(node.mapped().second);
    node = {};
    lock.lock();
  }
  elapsed_ = std::max(elapsed_, until);
  moved_.notify_all();
}

std::size_t ManualClock::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return waiting_sleepers();
}

std::size_t ManualClock::waiting_sleepers() const {
  // A sleeper whose time has come but whose thread has not run yet no longer
  // counts, so a test that advances and then waits for a sleeper sees the
  // thread's next sleep, not the one that just ended.
  return static_cast<std::size_t>(
      std::distance(sleeping_until_.upper_bound(elapsed_), sleeping_until_.end()));
}

bool ManualClock::wait_for_sleepers(std::size_t count, Duration limit) const {
  std::unique_lock lock(mutex_);
  return moved_.wait_for(lock, limit, [&] { return waiting_sleepers() >= count; });
}

bool ManualClock::wait_for_timers(std::size_t count, Duration limit) const {
  std::unique_lock lock(mutex_);
  return moved_.wait_for(lock, limit, [&] { return timers_.size() >= count; });
}

}  // namespace murmex
