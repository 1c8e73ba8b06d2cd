#include "platform/linux/desktop/main_thread.h"

#include <csignal>

#include <glib-unix.h>
#include <glib.h>

#include "common/log.h"

namespace murmex::platform::linux_desktop {

struct MainThread::Loop {
  GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
  ~Loop() { g_main_loop_unref(loop); }
};

MainThread::MainThread() : queue_([this] { schedule_drain(); }), loop_(std::make_unique<Loop>()) {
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
}

void MainThread::schedule_drain() {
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
        return self && self->queue_.drain() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<MainThread>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void MainThread::on_exit_signal() {
  if (!queue_.exit_signal()) return;
  LOG_INFO("murmex_app_lib::platform", "exit signal received; ending the program");
  request_exit(0);
}

int MainThread::run() {
  const auto start = queue_.begin_run();
  if (start.ended) return *start.ended;
  if (start.signalled) {
    LOG_INFO("murmex_app_lib::platform", "exit signal received while starting; ending the program");
    request_exit(0);
  }
  g_main_loop_run(loop_->loop);
  return queue_.end_run();
}

void MainThread::request_exit(int code) {
  if (!queue_.request_exit(code)) return;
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
}

}  // namespace murmex::platform::linux_desktop
