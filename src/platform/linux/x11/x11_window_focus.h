// Window focus on X11 after the window manager's EWMH conventions: the
// window in front is the root window's _NET_ACTIVE_WINDOW (the X input focus
// where no window manager keeps it), and bringing a window forward asks the
// window manager with the _NET_ACTIVE_WINDOW message (or, with none running,
// raises the window and gives it the input focus).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"
#include "platform/linux/x11/x11_display.h"
#include "platform/window_focus.h"

namespace murmex::platform::x11 {

class X11WindowFocus final : public WindowFocus {
 public:
  static Result<std::shared_ptr<X11WindowFocus>> open(const std::string& display);

  WindowHandle foreground_window() const override;
  bool window_exists(WindowHandle window) const override;
  // X keeps one input focus for the whole display: the focused window when
  // it is `window` or inside it, else `window` itself (controls inside most
  // applications are not X windows of their own).
  WindowHandle focused_control(WindowHandle window) const override;
  bool bring_to_foreground(WindowHandle window) override;

 private:
  explicit X11WindowFocus(std::unique_ptr<X11Display> display) : display_(std::move(display)) {}
  WindowHandle active_locked() const;
  bool exists_locked(WindowHandle window) const;
  bool manager_supports_active_window() const;

  mutable std::mutex mutex_;
  std::unique_ptr<X11Display> display_;
};

}  // namespace murmex::platform::x11
