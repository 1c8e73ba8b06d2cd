// The GTK main thread: the thread that started GTK owns the default GLib main
// context, and every widget call is made there. Other threads hand it work
// through one queue (platform/main_thread_queue.h, whose rules it keeps); a
// waiting call made on the main thread itself runs at once.
// A termination or interrupt signal is an exit request with code 0, so the
// program ends in order as its own quit makes it; one that comes while the
// program is still starting takes effect once the loop runs.
#pragma once

#include <functional>
#include <memory>

#include "common/result.h"
#include "platform/main_thread_queue.h"

namespace murmex::platform::linux_desktop {

class MainThread : public std::enable_shared_from_this<MainThread> {
 public:
  // The calling thread becomes the main thread.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return queue_.is_current(); }

  // Queues `job` for the main thread; fails once the exit was requested.
  Status post(std::function<void()> job) { return queue_.post(std::move(job)); }

  // Runs `job` on the main thread and waits for its result: at once on the
  // main thread, else through the queue. An error when the job was dropped
  // unrun (the loop ended).
  template <typename T>
  Result<T> call(std::function<T()> job) {
    return queue_.call<T>(std::move(job));
  }

  // The loop of the main thread until the exit request; the code asked for.
  int run();
  void request_exit(int code);
  bool exit_requested() const { return queue_.exit_requested(); }

 private:
  void schedule_drain();
  void on_exit_signal();

  MainThreadQueue queue_;
  unsigned signal_sources_[2] = {0, 0};
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace murmex::platform::linux_desktop
