#include "app_context/main_window.h"

#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/log.h"
#include "platform/shell_events.h"
#include "platform/window_host.h"

namespace murmex {
namespace {

constexpr const char* kMainWindowLogTarget = "murmex_app_lib";
constexpr const char* kMain = "main";

// The labels as a bracketed list of quoted names, for the log.
std::string quoted_labels(const std::vector<std::string>& labels) {
  std::string text = "[";
  for (const auto& label : labels) {
    if (text.size() > 1) text += ", ";
    json::append_json_string(text, label);
  }
  return text + "]";
}

}  // namespace

void show_main_window(const AppHandle& app) {
  platform::WindowHost& windows = *app.platform().windows;
  if (!windows.has_window(kMain)) {
    LOG_ERROR(kMainWindowLogTarget, "Main window not found. Webview labels: {}", quoted_labels(windows.window_labels()));
    return;
  }
  // A visibility that cannot be read counts as visible: no "opened" event
  // for a window that may already be open.
  const auto visible = windows.is_window_visible(kMain);
  const bool was_visible = !visible.ok() || visible.value();
  if (auto restored = windows.unminimize_window(kMain); !restored.ok())
    LOG_ERROR(kMainWindowLogTarget, "Failed to unminimize webview window: {}", restored.error());
  if (auto shown = windows.show_window(kMain); !shown.ok())
    LOG_ERROR(kMainWindowLogTarget, "Failed to show webview window: {}", shown.error());
  if (!was_visible) (void)platform::emit(*app.platform().events, platform::MainWindowOpenedEvent{});
  if (auto focused = windows.focus_window(kMain); !focused.ok())
    LOG_ERROR(kMainWindowLogTarget, "Failed to focus webview window: {}", focused.error());
}

}  // namespace murmex
