// Top-level windows and the keyboard focus on Windows. The system lets a
// program take the foreground only while it has the user's last input; a
// request from the program's own threads borrows it by joining its input
// state to that of the window in front for the length of the request.
#pragma once

#include "platform/window_focus.h"

namespace murmex::platform::windows {

class WindowsWindowFocus final : public WindowFocus {
 public:
  WindowHandle foreground_window() const override;
  bool window_exists(WindowHandle window) const override;
  // The focus of the window's own thread (GetGUIThreadInfo): every thread
  // has its own, so this reads another program's without disturbing it.
  WindowHandle focused_control(WindowHandle window) const override;
  bool bring_to_foreground(WindowHandle window) override;
};

}  // namespace murmex::platform::windows
