// One GTK desktop per test process on a private Xvfb server: GTK binds to
// one display for the life of the process, so the tests share it. Started on
// first use; the server is stopped when the test program ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/desktop/gtk_desktop.h"
#include "platform/linux/desktop/testing/xvfb.h"

namespace murmex::test_support {

class DesktopSession {
 public:
  // The shared session; null with `why` set when it cannot run here (no
  // Xvfb: the caller skips; anything else: the caller fails).
  static DesktopSession* get(std::string& why, bool& skip);

  platform::linux_desktop::GtkDesktop& desktop() { return desktop_; }
  const std::string& display() const { return server_.display(); }
  // A folder for the web views' data, emptied at the end.
  const std::filesystem::path& scratch() const { return scratch_; }

  DesktopSession(XvfbServer server, std::filesystem::path scratch);
  ~DesktopSession();

 private:
  XvfbServer server_;
  std::filesystem::path scratch_;
  platform::linux_desktop::GtkDesktop desktop_;
};

// Runs the main thread's loop (the caller is the main thread) until `done`
// holds or `limit` passes; whether `done` held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Writes what the web view of window `label` shows as a PNG file.
Status save_snapshot(platform::linux_desktop::GtkWebViews& views, std::string_view label,
                     const std::filesystem::path& png);

}  // namespace murmex::test_support
