#include "platform/linux/desktop/main_thread.h"

#include <csignal>

#include <glib-unix.h>
#include <glib.h>

#include "common/log.h"
#include "common/thread.h"

namespace murmex::platform::linux_desktop {

struct MainThread::Loop {
  GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
  ~Loop() { g_main_loop_unref(loop); }
};

MainThread::MainThread() : owner_(std::this_thread::get_id()), loop_(std::make_unique<Loop>()) {
  const auto on_signal = [](gpointer self) -> gboolean {
    static_cast<MainThread*>(self)->on_exit_signal();
    return G_SOURCE_CONTINUE;
  };
  signal_sources_[0] = g_unix_signal_add(SIGTERM, on_signal, this);
  signal_sources_[1] = g_unix_signal_add(SIGINT, on_signal, this);
}

MainThread::~MainThread() {
  // The signals' default effect returns with the last source.
  for (const unsigned source : signal_sources_) g_source_remove(source);
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(queue_);
}

Status MainThread::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (exit_code_) return make_error("the main thread's loop has ended");
  queue_.push_back(std::move(job));
  schedule_drain_locked();
  return {};
}

void MainThread::schedule_drain_locked() {
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  // One idle source serves the whole queue rather than one per job. It may
  // recurse: a job that spins the loop itself (a window waiting for its page)
  // lets later jobs run meanwhile, still in order. The weak pointer lets the
  // source outlive this object harmlessly.
  auto* weak = new std::weak_ptr<MainThread>(weak_from_this());
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto self = static_cast<std::weak_ptr<MainThread>*>(data)->lock();
        return self && self->drain() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<MainThread>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool MainThread::drain() {
  // Only the jobs queued so far: a steady stream of new ones must not starve
  // input and drawing.
  std::size_t budget;
  {
    std::lock_guard lock(mutex_);
    budget = queue_.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Nothing may unwind into GLib's dispatch.
    try {
      job();
    } catch (...) {
      LOG_ERROR("murmex_app_lib::platform", "work on the main thread failed: {}", describe_current_exception());
    }
  }
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) return true;
  drain_scheduled_ = false;
  return false;
}

void MainThread::on_exit_signal() {
  {
    std::lock_guard lock(mutex_);
    // Start-up waits on the main thread's work; ending the queue under it
    // would turn a request to stop into a failed start.
    if (!running_) {
      signalled_ = true;
      return;
    }
  }
  LOG_INFO("murmex_app_lib::platform", "exit signal received; ending the program");
  request_exit(0);
}

int MainThread::run() {
  bool signalled;
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return *exit_code_;
    running_ = true;
    signalled = signalled_;
  }
  if (signalled) {
    LOG_INFO("murmex_app_lib::platform", "exit signal received while starting; ending the program");
    request_exit(0);
  }
  g_main_loop_run(loop_->loop);
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  running_ = false;
  dropped.swap(queue_);
  return exit_code_.value_or(0);
}

void MainThread::request_exit(int code) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return;
    exit_code_ = code;
    dropped.swap(queue_);
  }
  g_main_loop_quit(loop_->loop);
  // A quit made before run() entered the loop would be forgotten by it; this
  // one is seen by the loop whenever it starts.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      g_main_loop_ref(loop_->loop), [](gpointer loop) { g_main_loop_unref(static_cast<GMainLoop*>(loop)); });
  // Waiters of the dropped jobs wake when they are destroyed here, outside the lock.
}

bool MainThread::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_code_.has_value();
}

}  // namespace murmex::platform::linux_desktop
