// What the program does with its windows' events: a close request of any
// window is refused and the window hidden instead (the program lives in the
// tray; only the tray's quit ends it), and a change of the system theme
// redraws the tray icon. Every other event is left to the shell.
#pragma once

#include <string>

#include "app_context/app_handle.h"
#include "dictation/services.h"

namespace murmex::shell {

struct WindowEvent {
  enum class Kind { CloseRequested, ThemeChanged, Other };
  Kind kind = Kind::Other;
  std::string window;  // the label of the window it happened to
  std::string theme;   // ThemeChanged: "Light" or "Dark"
};

// True when the event's default action (closing) must not happen.
bool on_window_event(const AppHandle& app, dictation::DictationShell& shell, const WindowEvent& event);

}  // namespace murmex::shell
