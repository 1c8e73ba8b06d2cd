// A thread that owns one X connection: it answers the server's events through
// a handler and runs the jobs other threads hand it, waiting for neither more
// than it must. The X11 services that must keep listening while they serve
// calls (global shortcuts, the clipboard's selection) are built on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/thread.h"
#include "platform/linux/x11/x11_display.h"

union _XEvent;

namespace murmex::platform::x11 {

class ConnectionThread {
 public:
  using EventHandler = std::function<void(::_XEvent&)>;
  ConnectionThread(std::unique_ptr<X11Display> display, EventHandler on_event)
      : display_(std::move(display)), on_event_(std::move(on_event)) {}
  // Stops the thread (see stop()).
  ~ConnectionThread();
  ConnectionThread(const ConnectionThread&) = delete;
  ConnectionThread& operator=(const ConnectionThread&) = delete;

  Status start(std::string name);
  // Ends the loop after `last` (run on the thread) and waits for it; jobs
  // still queued are answered with an error.
  void stop(std::function<void()> last = nullptr);

  X11Display& display() { return *display_; }
  bool is_current() const { return thread_.is_current(); }

  // Runs `job` on the thread and waits for its result; at once when called
  // on the thread itself.
  template <typename T>
  Result<T> call(std::function<Result<T>()> job) {
    if (is_current()) return job();
    struct Slot {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<Result<T>> result;
    };
    auto slot = std::make_shared<Slot>();
    auto finish = [slot](Result<T> result) {
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
      slot->done.notify_all();
    };
    if (!post([job = std::move(job), finish](bool run) { finish(run ? job() : Result<T>(make_error("the X connection's thread has stopped"))); })) {
      return make_error("the X connection's thread has stopped");
    }
    std::unique_lock lock(slot->mutex);
    slot->done.wait(lock, [&] { return slot->result.has_value(); });
    return std::move(*slot->result);
  }

  // Handles the events waiting now; with none waiting, waits up to `limit`
  // for some (or for a job) and handles them. For a job on the thread that
  // waits for the server's answer, checking after each call.
  void handle_events(std::optional<std::chrono::milliseconds> limit);

 private:
  // A job gets `false` when it is dropped unrun.
  bool post(std::function<void(bool)> job);
  void run();

  std::unique_ptr<X11Display> display_;
  EventHandler on_event_;
  std::mutex mutex_;
  std::deque<std::function<void(bool)>> queue_;
  std::function<void()> last_;
  bool running_ = true;
  Thread thread_;
};

}  // namespace murmex::platform::x11
