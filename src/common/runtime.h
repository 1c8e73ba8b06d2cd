// The task runtime: a small fixed pool of worker threads for short tasks and a
// separate blocking pool, grown on demand up to a limit, for work that blocks
// (file and network I/O, hashing, waits). Each task hands its result, or the
// text of the exception that ended it, to a one-shot Task<T> handle.
//
// A task that waits for another task's result occupies its worker while it
// waits; put the awaited work on the blocking pool, or enough such waiters
// can stall every worker.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "common/channel.h"
#include "common/clock.h"
#include "common/result.h"

namespace murmex {

// What a Task reports when its work never ran (the runtime was shut down).
inline constexpr const char* kTaskCancelled = "task was cancelled";

// Awaits the outcome of one spawned task. Dropping it detaches the task, which
// still runs to its end.
template <typename T>
class Task {
 public:
  Task() = default;
  explicit Task(ReplyReceiver<Result<T>> receiver) : receiver_(std::move(receiver)) {}

  // Blocks until the task ends. The error is the text of the exception that
  // escaped it, or kTaskCancelled. The result can be taken once.
  Result<T> wait() { return finish(receiver_.recv()); }

  // As wait(), but nullopt when the task is still running after `timeout`.
  std::optional<Result<T>> wait_for(Clock::Duration timeout) {
    auto [value, error] = receiver_.recv_timeout(timeout);
    if (error == RecvError::Timeout) return std::nullopt;
    return finish(std::move(value));
  }

  // False once the result was taken, and for a default-constructed handle.
  bool valid() const { return receiver_.valid(); }

 private:
  Result<T> finish(std::optional<Result<T>> value) {
    const bool had_result = receiver_.valid();
    receiver_ = ReplyReceiver<Result<T>>();
    if (value) return std::move(*value);
    return Error{had_result ? kTaskCancelled : "the task's result was already taken"};
  }

  ReplyReceiver<Result<T>> receiver_;
};

// A task that has already ended well, for callers whose work was done at once
// where another path of theirs would still be running.
inline Task<void> finished_task() {
  auto [reply, receiver] = oneshot<Result<void>>();
  reply.send(Result<void>());
  return Task<void>(std::move(receiver));
}

namespace detail {

// A move-only void() callable; std::function would demand copyable captures.
class Job {
 public:
  Job() = default;
  template <typename F>
  explicit Job(F fn) : impl_(std::make_unique<Impl<F>>(std::move(fn))) {}
  void operator()() { impl_->call(); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <typename F>
  struct Impl final : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    void call() override { fn(); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

class Pool;

// Logs an exception that escaped a task and returns its text.
std::string task_failed();

template <typename R, typename F>
Result<R> run_task(F& fn) {
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      return Result<void>();
    } else {
      return Result<R>(fn());
    }
  } catch (...) {
    return Error{task_failed()};
  }
}

}  // namespace detail

struct RuntimeOptions {
  std::size_t worker_threads = 4;
  std::size_t max_blocking_threads = 64;
};

// What a part of the program may have running on the runtime at once: short
// tasks on the workers, and blocking tasks, each of which holds a thread of
// the blocking pool for as long as it blocks. A program sizes its runtime as
// the sum of its parts' needs.
struct RuntimeNeeds {
  std::size_t workers = 0;
  std::size_t blocking = 0;

  friend constexpr RuntimeNeeds operator+(RuntimeNeeds a, RuntimeNeeds b) {
    return {a.workers + b.workers, a.blocking + b.blocking};
  }
  friend constexpr bool operator==(const RuntimeNeeds&, const RuntimeNeeds&) = default;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Shuts down (see shutdown()).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // What a task of callable F yields; a returned reference is copied out.
  template <typename F>
  using ResultOf = std::decay_t<std::invoke_result_t<F&>>;

  // Runs `fn` on a worker thread. The handle may be dropped.
  template <typename F>
  Task<ResultOf<F>> spawn(F fn) {
    return submit_task(*workers_, std::move(fn));
  }
  // Runs `fn` on the blocking pool, starting a thread for it when none is idle
  // and the limit allows; beyond the limit it waits for a free thread.
  template <typename F>
  Task<ResultOf<F>> spawn_blocking(F fn) {
    return submit_task(*blocking_, std::move(fn));
  }

  // Sets how many threads each pool may run, to what the parts about to run
  // on it need (at least one each). Work already queued beyond the old
  // limits starts at once; threads already running stay until shutdown.
  void size_for(RuntimeNeeds needs);
  // The limits in force.
  RuntimeNeeds size() const;

  // Runs `job` on the blocking pool with no handle to wait on. False when the
  // runtime refuses it (shut down); the job is then back in `job`, unrun.
  bool post_blocking(std::function<void()>& job);

  // Refuses new work (its handles report kTaskCancelled), lets both pools
  // finish everything already queued, and joins their threads. Idempotent.
  // Called from one of this runtime's own tasks (its last owner let go
  // there), it does not wait for that task's thread, which ends by itself.
  void shutdown();

 private:
  template <typename F, typename R = ResultOf<F>>
  Task<R> submit_task(detail::Pool& pool, F fn) {
    auto [reply, receiver] = oneshot<Result<R>>();
    submit(pool, detail::Job([fn = std::optional<F>(std::move(fn)), reply = std::move(reply)]() mutable {
      Result<R> result = detail::run_task<R>(*fn);
      fn.reset();  // the task's captures are gone before anyone sees the result
      reply.send(std::move(result));
    }));
    return Task<R>(std::move(receiver));
  }
  // A refused job is destroyed unrun, so its handle reports kTaskCancelled.
  void submit(detail::Pool& pool, detail::Job job);

  std::shared_ptr<detail::Pool> workers_;
  std::shared_ptr<detail::Pool> blocking_;
  std::mutex shutdown_mutex_;
};

// A clock whose timers run on a runtime's blocking pool: the underlying
// clock's timer thread (or a manual clock's advance()) only waits and hands
// each due callback over, so a slow one (a settings write, a device close)
// holds up no other timer. Cancelling keeps the clock's promise: a cancel()
// that returns true means the callback never runs. Once the runtime is gone
// or shut down, a due timer runs where it fell due, as on a bare clock.
class PooledTimerClock final : public Clock {
 public:
  PooledTimerClock(std::shared_ptr<Clock> base, std::weak_ptr<Runtime> runtime);

  TimePoint now() const override { return base_->now(); }
  WallTime wall_now() const override { return base_->wall_now(); }
  void sleep_for(Duration duration) override { base_->sleep_for(duration); }
  TimerId schedule(Duration delay, std::function<void()> callback) override {
    return base_->schedule_via(dispatch_, delay, std::move(callback));
  }
  TimerId schedule_via(Dispatch dispatch, Duration delay, std::function<void()> callback) override {
    return base_->schedule_via(std::move(dispatch), delay, std::move(callback));
  }
  bool cancel(TimerId id) override { return base_->cancel(id); }

 private:
  std::shared_ptr<Clock> base_;
  Dispatch dispatch_;
};

}  // namespace murmex
