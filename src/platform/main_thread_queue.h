// The work queue of a desktop's main thread, the same on every system: other
// threads hand the main thread work through it, and a waiting call made on
// the main thread itself runs at once. After the exit request the queue
// takes no more work, and work still queued is dropped unrun, which wakes
// whoever waits for it. An exit signal (a termination request from the
// system, Ctrl+C) that comes while the program is still starting takes
// effect once the loop runs. Each system's MainThread keeps one of these
// and runs drain() from its own loop whenever `wake` asks it to.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/result.h"

namespace murmex::platform {

class MainThreadQueue {
 public:
  // How the loop is told of new work.
  enum class Wake {
    // Once when work arrives in an idle queue: the loop's drain goes on
    // until the queue is empty, and reaches the loops that jobs run
    // themselves (GLib's idle sources recurse).
    WhenIdle,
    // For every job: a loop a job runs that the program does not control (a
    // system's modal box or menu) drains on each wake-up it dispatches, so
    // work posted meanwhile still runs.
    EveryJob,
  };
  // The calling thread is the main thread. `wake` is called, with the
  // queue's lock held, as `when` says: it must make the loop call drain()
  // soon, and must not call back into the queue.
  explicit MainThreadQueue(std::function<void()> wake, Wake when = Wake::WhenIdle)
      : owner_(std::this_thread::get_id()), wake_(std::move(wake)), wake_every_job_(when == Wake::EveryJob) {}
  ~MainThreadQueue() { drop_queued(); }
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  bool is_current() const { return std::this_thread::get_id() == owner_; }

  // Queues `job` for the main thread; fails once the exit was requested.
  Status post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (exit_code_) return make_error("the main thread's loop has ended");
    queue_.push_back(std::move(job));
    if (!drain_scheduled_ || wake_every_job_) {
      drain_scheduled_ = true;
      wake_();
    }
    return {};
  }

  // Runs `job` on the main thread and waits for its result: at once on the
  // main thread, else through the queue. An error when the job was dropped
  // unrun (the loop ended).
  template <typename T>
  Result<T> call(std::function<T()> job) {
    if (is_current()) return job();
    struct Slot {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<T> value;
      bool finished = false;
    };
    auto slot = std::make_shared<Slot>();
    // The guard ends the wait whether the job ran or was dropped unrun.
    struct Finish {
      std::shared_ptr<Slot> slot;
      ~Finish() {
        std::lock_guard lock(slot->mutex);
        slot->finished = true;
        slot->done.notify_all();
      }
    };
    std::shared_ptr<Finish> finish(new Finish{slot});
    auto posted = post([finish, job = std::move(job)] {
      T value = job();
      std::lock_guard lock(finish->slot->mutex);
      finish->slot->value = std::move(value);
    });
    finish.reset();
    if (!posted) return std::move(posted).take_error();
    std::unique_lock lock(slot->mutex);
    slot->done.wait(lock, [&] { return slot->finished; });
    if (!slot->value) return make_error("the main thread's loop ended before the call ran");
    return std::move(*slot->value);
  }

  // Runs the jobs queued so far (a steady stream of new ones must not starve
  // the loop's input and drawing); true when more are waiting, and the loop
  // is to call again. A job that throws is logged and the rest go on. May
  // recurse: a job that spins the loop itself lets later jobs run meanwhile,
  // still in order.
  bool drain();

  // The first request holds: false when the exit was requested already.
  // Queued work is dropped, its waiters woken.
  bool request_exit(int code) {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    if (exit_code_) return false;
    exit_code_ = code;
    dropped.swap(queue_);
    // The waiters of the dropped jobs wake as `dropped` goes, after the lock.
    return true;
  }
  bool exit_requested() const {
    std::lock_guard lock(mutex_);
    return exit_code_.has_value();
  }

  // An exit signal: true when the loop runs and the exit is to be requested
  // now; false when it is kept for begin_run (start-up waits on the main
  // thread's work, and ending the queue under it would turn a request to
  // stop into a failed start).
  bool exit_signal() {
    std::lock_guard lock(mutex_);
    if (running_) return true;
    signalled_ = true;
    return false;
  }

  struct RunStart {
    std::optional<int> ended;  // the exit was requested before the loop ran: its code
    bool signalled = false;    // an exit signal came while starting
  };
  RunStart begin_run() {
    std::lock_guard lock(mutex_);
    if (exit_code_) return {exit_code_, false};
    running_ = true;
    return {std::nullopt, signalled_};
  }
  // After the loop: drops what is left; the code asked for (0 when none was).
  int end_run() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    running_ = false;
    dropped.swap(queue_);
    return exit_code_.value_or(0);
  }

 private:
  void drop_queued() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }

  std::thread::id owner_;
  std::function<void()> wake_;
  bool wake_every_job_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  std::optional<int> exit_code_;
  bool running_ = false;
  bool signalled_ = false;
};

}  // namespace murmex::platform
