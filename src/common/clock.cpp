#include "common/clock.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "common/log.h"
#include "common/thread.h"

namespace murmex {
namespace {

// Removes the timer `id` from a clock's queue and hands it back, so the caller
// can destroy its callback after letting go of the clock's lock. Nothing when
// the timer is no longer queued.
template <typename Timers>
std::optional<detail::PendingTimer> take_timer(Timers& timers, Clock::TimerId id) {
  auto it = std::find_if(timers.begin(), timers.end(), [&](const auto& t) { return t.second.id == id; });
  if (it == timers.end()) return std::nullopt;
  detail::PendingTimer timer = std::move(it->second);
  timers.erase(it);
  return timer;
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

}  // namespace

namespace detail {

// A timer handed to its dispatch stays cancellable until its job starts: the
// job and cancel() both try to claim it, and only the one that claims it first
// acts, so a cancel() that returns true is never followed by the callback.
class Handoffs : public std::enable_shared_from_this<Handoffs> {
 public:
  // Registers the due `timer` and returns the job for its dispatch. `on_end`
  // runs once the job has run or was dropped unrun.
  std::function<void()> hand_over(PendingTimer timer, std::function<void()> on_end) {
    auto handoff = std::make_shared<Handoff>();
    handoff->owner = shared_from_this();
    handoff->id = timer.id;
    handoff->callback = std::move(timer.callback);
    handoff->on_end = std::move(on_end);
    {
      std::lock_guard lock(mutex_);
      waiting_.emplace(timer.id, handoff->claimed);
    }
    return [handoff] { handoff->run(); };
  }

  bool cancel(Clock::TimerId id) {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) return false;
    const bool claimed = !it->second->exchange(true);
    waiting_.erase(it);
    return claimed;
  }

 private:
  struct Handoff {
    std::shared_ptr<Handoffs> owner;
    Clock::TimerId id = 0;
    std::shared_ptr<std::atomic<bool>> claimed = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> callback;
    std::function<void()> on_end;

    void run() {
      const bool mine = !claimed->exchange(true);
      owner->forget(id);
      if (mine) run_timer(callback);
      callback = nullptr;  // its captures go before on_end reports the job over
    }
    ~Handoff() {
      owner->forget(id);  // dropped unrun: nothing is left to cancel
      callback = nullptr;
      if (on_end) on_end();
    }
  };

  void forget(Clock::TimerId id) {
    std::lock_guard lock(mutex_);
    waiting_.erase(id);
  }

  std::mutex mutex_;
  std::map<Clock::TimerId, std::shared_ptr<std::atomic<bool>>> waiting_;
};

}  // namespace detail

namespace {

// A due timer taken off a clock's queue under the clock's lock, started once
// the lock is released: run right there, or handed to its dispatch.
class DueTimer {
 public:
  DueTimer(detail::PendingTimer timer, detail::Handoffs& handoffs, std::function<void()> on_end = nullptr)
      : dispatch_(std::move(timer.dispatch)) {
    job_ = dispatch_ ? handoffs.hand_over(std::move(timer), std::move(on_end)) : std::move(timer.callback);
  }
  bool handed_over() const { return dispatch_ != nullptr; }
  void start() {
    if (dispatch_) {
      dispatch_(std::move(job_));
    } else {
      run_timer(job_);
    }
    job_ = nullptr;
    dispatch_ = nullptr;
  }

 private:
  Clock::Dispatch dispatch_;
  std::function<void()> job_;
};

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

  TimerId schedule_via(Dispatch dispatch, Duration delay, std::function<void()> callback) override {
    std::unique_lock lock(mutex_);
    const TimerId id = next_id_++;
    timers_.emplace(now() + clamp_delay(delay), detail::PendingTimer{id, std::move(dispatch), std::move(callback)});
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
    std::optional<detail::PendingTimer> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(mutex_);
      dropped = take_timer(timers_, id);
    }
    return dropped.has_value() || handoffs_->cancel(id);
  }

 private:
  // The clock lives for the whole process, so this loop never ends. Timers
  // with a dispatch leave this thread at once; only bare ones run on it.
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
      // Registered as handed over before the lock goes, so cancel() always
      // finds the timer in one place or the other.
      DueTimer timer(std::move(first->second), *handoffs_);
      timers_.erase(first);
      lock.unlock();
      timer.start();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  TimerId next_id_ = 1;
  std::multimap<TimePoint, detail::PendingTimer> timers_;
  std::shared_ptr<detail::Handoffs> handoffs_ = std::make_shared<detail::Handoffs>();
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

ManualClock::ManualClock(WallTime wall_start)
    : wall_start_(wall_start), handoffs_(std::make_shared<detail::Handoffs>()) {}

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
  tell_moved();
  moved_.wait(lock, [&] { return elapsed_ >= until; });
  sleeping_until_.erase(entry);
}

Clock::TimerId ManualClock::schedule_via(Dispatch dispatch, Duration delay, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  const TimerId id = next_id_++;
  timers_.emplace(elapsed_ + clamp_delay(delay), detail::PendingTimer{id, std::move(dispatch), std::move(callback)});
  tell_moved();
  return id;
}

bool ManualClock::cancel(TimerId id) {
  std::optional<detail::PendingTimer> dropped;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    dropped = take_timer(timers_, id);
    if (dropped) tell_moved();
  }
  return dropped.has_value() || handoffs_->cancel(id);
}

void ManualClock::advance(Duration duration) {
  std::unique_lock lock(mutex_);
  const Duration until = elapsed_ + clamp_delay(duration);
  // One timer at a time, so callbacks run here see now() at their own due time
  // and timers they schedule within the window run in order too. Handed-over
  // callbacks start at their due time but may run on after it; the timers they
  // schedule within the window run once they have all ended. Only the jobs of
  // this call are waited for: a callback may advance the clock itself.
  std::size_t handed_over = 0;
  for (;;) {
    while (!timers_.empty() && timers_.begin()->first <= until) {
      auto node = timers_.extract(timers_.begin());
      elapsed_ = std::max(elapsed_, node.key());
      tell_moved();
      DueTimer timer(std::move(node.mapped()), *handoffs_, [this, &handed_over] {
        std::lock_guard ended(mutex_);
        --handed_over;
        tell_moved();
      });
      if (timer.handed_over()) ++handed_over;
      lock.unlock();
      timer.start();
      node = {};
      lock.lock();
    }
    if (handed_over == 0) break;
    moved_.wait(lock, [&] { return handed_over == 0; });
  }
  elapsed_ = std::max(elapsed_, until);
  tell_moved();
}

void ManualClock::tell_moved() {
  moved_.notify_all();
  changes_.notify();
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
