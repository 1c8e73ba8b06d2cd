// Windows and focus for tests: the test opens and closes windows and decides
// whether (and after how many looks) a request for the foreground takes effect.
#pragma once

#include <mutex>
#include <optional>
#include <map>
#include <set>

#include "platform/window_focus.h"

namespace murmex::platform::sim {

class SimWindowFocus final : public WindowFocus {
 public:
  WindowHandle foreground_window() const override;
  bool window_exists(WindowHandle window) const override;
  WindowHandle focused_control(WindowHandle window) const override;
  // Granted unless refused; the window is in front at once, or after the
  // number of foreground_window() calls set by delay_foreground.
  bool bring_to_foreground(WindowHandle window) override;

  void open_window(WindowHandle window);
  void close_window(WindowHandle window);
  void set_foreground(WindowHandle window);
  // The control focused in `window` (0: none, or unreadable).
  void set_focused_control(WindowHandle window, WindowHandle control);
  void refuse_foreground(bool refuse);
  // A granted request shows only after `looks` further foreground_window() calls.
  void delay_foreground(int looks);

 private:
  mutable std::mutex mutex_;
  std::set<WindowHandle> windows_;
  std::map<WindowHandle, WindowHandle> focused_controls_;
  mutable WindowHandle foreground_ = 0;
  mutable std::optional<WindowHandle> pending_;
  mutable int looks_left_ = 0;
  int delay_ = 0;
  bool refuse_ = false;
};

}  // namespace murmex::platform::sim
