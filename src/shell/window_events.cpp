#include "shell/window_events.h"

#include <fmt/format.h>

#include "common/log.h"
#include "platform/shell_events.h"
#include "shell/tray.h"

namespace murmex::shell {

bool on_window_event(const AppHandle& app, dictation::DictationShell& shell, const platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::CloseRequested:
      // A window that cannot be hidden stays open; there is nothing better to do.
      (void)app.platform().windows->hide_window(event.window);
      return true;
    case Kind::ThemeChanged:
      LOG_INFO(kAppLogTarget, "Theme changed to: {}", event.theme);
      shell.update_tray_icon(TrayIconState::Idle);
      return false;
    case Kind::Resized:
      // Only the resized window's page lays itself out anew.
      (void)platform::emit_to(*app.platform().events, event.window,
                              platform::WindowResizedEvent{event.size.width, event.size.height});
      return false;
  }
  return false;
}

}  // namespace murmex::shell
