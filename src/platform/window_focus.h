// Top-level windows and the keyboard focus: which window is in front, whether
// a window still exists, which control of it has the focus, and bringing one
// to the front.
#pragma once

#include <cstdint>

namespace murmex::platform {

// An opaque top-level window handle; 0 is no window.
using WindowHandle = std::uint64_t;

class WindowFocus {
 public:
  virtual ~WindowFocus() = default;
  // The window in front, or 0.
  virtual WindowHandle foreground_window() const = 0;
  virtual bool window_exists(WindowHandle window) const = 0;
  // The control that has the keyboard focus in the thread of `window`; 0 when
  // it cannot be read.
  virtual WindowHandle focused_control(WindowHandle window) const = 0;
  // Raises `window` and asks for the foreground for it, borrowing the input
  // state of the window now in front so the system lets the request through.
  // Whether the system granted it.
  virtual bool bring_to_foreground(WindowHandle window) = 0;
};

}  // namespace murmex::platform
