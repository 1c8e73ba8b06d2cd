// The GTK main thread: the thread that started GTK owns the default GLib main
// context, and every widget call is made there. Other threads hand it work
// through one queue; a waiting call made on the main thread itself runs at
// once. After the exit request the queue takes no more work, and work still
// queued is dropped unrun, which wakes whoever waits for it.
// A termination or interrupt signal is an exit request with code 0, so the
// program ends in order as its own quit makes it; one that comes while the
// program is still starting takes effect once the loop runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/result.h"

namespace murmex::platform::linux_desktop {

class MainThread : public std::enable_shared_from_this<MainThread> {
 public:
  // The calling thread becomes the main thread.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == owner_; }

  // Queues `job` for the main thread; fails once the exit was requested.
  Status post(std::function<void()> job);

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

  // The loop of the main thread until the exit request; the code asked for.
  int run();
  void request_exit(int code);
  bool exit_requested() const;

 private:
  void schedule_drain_locked();
  void on_exit_signal();
  // Runs the queued jobs; true when more are waiting.
  bool drain();

  std::thread::id owner_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  std::optional<int> exit_code_;
  bool running_ = false;
  bool signalled_ = false;
  unsigned signal_sources_[2] = {0, 0};
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace murmex::platform::linux_desktop
