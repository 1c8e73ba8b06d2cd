#include "platform/linux/x11/connection_thread.h"

#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {

ConnectionThread::~ConnectionThread() { stop(); }

Status ConnectionThread::start(std::string name) {
  auto thread = spawn_named(std::move(name), [this] { run(); });
  if (!thread) return std::move(thread).take_error();
  thread_ = std::move(thread).value();
  return {};
}

void ConnectionThread::stop(std::function<void()> last) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    last_ = std::move(last);
  }
  display_->wake();
  if (thread_.joinable() && !thread_.is_current()) (void)thread_.join();
}

bool ConnectionThread::post(std::function<void(bool)> job) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    queue_.push_back(std::move(job));
  }
  display_->wake();
  return true;
}

void ConnectionThread::handle_events(std::optional<std::chrono::milliseconds> limit) {
  auto handle_waiting = [&] {
    bool handled = false;
    XEvent event;
    while (display_->next_pending(event)) {
      on_event_(event);
      handled = true;
    }
    return handled;
  };
  // Events handled now may be what the caller waits for: it looks first.
  if (handle_waiting()) return;
  display_->wait(limit);
  handle_waiting();
}

void ConnectionThread::run() {
  for (;;) {
    std::deque<std::function<void(bool)>> jobs;
    bool running = true;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(queue_);
      running = running_;
    }
    for (auto& job : jobs) job(true);
    if (!running) break;
    handle_events(std::nullopt);
  }
  if (last_) last_();
  std::deque<std::function<void(bool)>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
  for (auto& job : dropped) job(false);
}

}  // namespace murmex::platform::x11
