#include "shell/window_events.h"

#include "common/log.h"
#include "platform/window_host.h"
#include "shell/tray.h"

namespace murmex::shell {

bool on_window_event(const AppHandle& app, dictation::DictationShell& shell, const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::CloseRequested:
      if (auto hidden = app.platform().windows->hide_window(event.window); !hidden)
        LOG_WARN(kAppLogTarget, "Failed to hide window {}: {}", event.window, hidden.error());
      return true;
    case WindowEvent::Kind::ThemeChanged:
      LOG_INFO(kAppLogTarget, "Theme changed to: {}", event.theme);
      shell.update_tray_icon(TrayIconState::Idle);
      return false;
    case WindowEvent::Kind::Other:
      return false;
  }
  return false;
}

}  // namespace murmex::shell
