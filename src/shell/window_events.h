// What the program does with its windows' events: a close request of any
// window is refused and the window hidden instead (the program lives in the
// tray; only the tray's quit ends it), a change of the system theme redraws
// the tray icon, and a window's new size is told to that window's page.
#pragma once

#include "app_context/app_handle.h"
#include "dictation/services.h"
#include "platform/window_host.h"

namespace murmex::shell {

// True when the event's default action (closing) must not happen.
bool on_window_event(const AppHandle& app, dictation::DictationShell& shell, const platform::WindowEvent& event);

}  // namespace murmex::shell
