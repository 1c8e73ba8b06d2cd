#include "platform/linux/desktop/testing/desktop_session.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace murmex::test_support {

namespace {

std::unique_ptr<DesktopSession>& session_slot() {
  static std::unique_ptr<DesktopSession> session;
  return session;
}

struct Stopper {
  // The session goes before the process's static objects do, so GTK still
  // finds its display while the windows are destroyed.
  ~Stopper() { session_slot().reset(); }
};

}  // namespace

DesktopSession::DesktopSession(XvfbServer server, std::filesystem::path scratch)
    : server_(std::move(server)), scratch_(std::move(scratch)) {}

DesktopSession::~DesktopSession() {
  desktop_ = {};
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

DesktopSession* DesktopSession::get(std::string& why, bool& skip) {
  static std::once_flag once;
  static std::string failure;
  static bool failure_skips = false;
  static Stopper stopper;
  std::call_once(once, [] {
    if (!XvfbServer::program()) {
      failure = "Xvfb is not installed: the desktop tests need it (scripts/setup installs it)";
      failure_skips = true;
      return;
    }
    auto server = XvfbServer::start();
    if (!server) {
      failure = server.error();
      return;
    }
    // Only the private server: no Wayland, no accessibility bus, no GPU.
    setenv("DISPLAY", server->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    // No session bus here: settings the dialogs write stay in memory.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (auto started = platform::linux_desktop::start_gtk(); !started) {
      failure = started.error();
      return;
    }
    auto scratch = std::filesystem::temp_directory_path() / ("murmex-desktop-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    auto session = std::make_unique<DesktopSession>(std::move(*server), scratch);
    session->desktop_ = platform::linux_desktop::make_gtk_desktop("com.murmex.test");
    session_slot() = std::move(session);
  });
  why = failure;
  skip = failure_skips;
  return session_slot().get();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  bool timed_out = false;
  const guint deadline = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  // Other threads change what `done` reads without waking the loop.
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && !timed_out) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  if (!timed_out) g_source_remove(deadline);
  g_source_remove(tick);
  return held;
}

Status save_snapshot(platform::linux_desktop::GtkWebViews& views, std::string_view label,
                     const std::filesystem::path& png) {
  WebKitWebView* view = views.web_view(label);
  if (!view) return make_error("no window labelled {}", label);
  // Shared with the callback, which may come after the wait gave up.
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
    ~Shot() {
      if (surface) cairo_surface_destroy(surface);
    }
  };
  auto shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Shot>> held(static_cast<std::shared_ptr<Shot>*>(data));
        Shot& shot = **held;
        GError* error = nullptr;
        shot.surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          shot.error = error->message;
          g_error_free(error);
        }
        shot.done = true;
      },
      new std::shared_ptr<Shot>(shot));
  if (!pump_until([&] { return shot->done; })) return Error{"the snapshot did not come"};
  if (!shot->surface) return make_error("no snapshot: {}", shot->error);
  if (cairo_surface_write_to_png(shot->surface, png.c_str()) != CAIRO_STATUS_SUCCESS)
    return make_error("cannot write {}", png.string());
  return {};
}

}  // namespace murmex::test_support
