// What the pages do to their own window beyond what the shell does to it
// (window_host.h): minimise, maximise, keep above others, resizability, a
// minimum size, moving it by a drag of the page's header, the web view's
// developer tools, and the state the pages may ask about. Calls are carried out on the shell's main thread; the
// caller waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/window_host.h"

namespace murmex::platform {

enum class WindowTheme { Light, Dark };

// A window as it is now, in physical pixels.
struct WindowState {
  std::string title;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool decorated = true;
  bool always_on_top = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  WindowTheme theme = WindowTheme::Light;
  std::optional<LogicalSize> min_size;
  PhysicalSize inner_size;
  std::int32_t x = 0;  // the outer top-left corner on the virtual desktop
  std::int32_t y = 0;
  bool operator==(const WindowState&) const = default;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // An error for a label no window bears.
  virtual Result<WindowState> window_state(std::string_view label) const = 0;
  virtual Status minimize(std::string_view label) = 0;
  // Maximises, or restores a maximised window.
  virtual Status set_maximized(std::string_view label, bool maximized) = 0;
  virtual Status set_always_on_top(std::string_view label, bool on_top) = 0;
  virtual Status set_resizable(std::string_view label, bool resizable) = 0;
  // None: no minimum.
  virtual Status set_min_size(std::string_view label, std::optional<LogicalSize> size) = 0;
  // Lets the pointer move the window from the current press until it is
  // released; fails when no button is held down over the window.
  virtual Status start_dragging(std::string_view label) = 0;
  // Opens the developer tools of the window's web view, or closes them when
  // they are open. A build without them (any but a debug build) fails with
  // kNoDeveloperTools.
  virtual Status toggle_devtools(std::string_view label) = 0;
};

inline constexpr std::string_view kNoDeveloperTools = "developer tools are not built into this build of the program";

}  // namespace murmex::platform
