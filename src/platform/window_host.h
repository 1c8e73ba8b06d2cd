// The program's own windows as the desktop shell keeps them, found by their
// labels ("main", "recording_overlay"), the monitors they sit on and the mouse
// pointer. Window calls are carried out on the shell's main thread; the
// caller waits (a call made on that thread runs at once). What happens to
// the windows (a close request, a change of the system theme, a new size) is reported
// to one handler on that thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// The system's mouse pointer in physical pixels of the virtual desktop.
struct CursorPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const CursorPoint&) const = default;
};

// How a web-view window is made. What is not listed keeps the shell's
// defaults (no parent, file drops handled, no content protection).
struct WindowOptions {
  std::string label;
  std::string page;  // application-relative ("src/overlay/index.html")
  std::string title;
  LogicalSize inner_size;
  // The least inner size the user can give the window; none: no limit.
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;  // none: the shell picks one
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool focused = true;
  // False: clicks never activate the window, so the focus stays where it is.
  bool focusable = true;
  bool accept_first_mouse = false;
  // The web view's own data (storage, cache); none: the shell's default.
  std::optional<std::filesystem::path> data_directory;
  bool operator==(const WindowOptions&) const = default;
};

// The icon the program's windows carry (title bar, task bar, window
// switcher): 8-bit RGBA pixels, rows top to bottom, width * height * 4
// bytes. The shell keeps its own copy.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// A monitor in physical pixels of the virtual desktop, with its scale factor
// (physical pixels per logical pixel).
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// Something that happened to one of the program's windows.
struct WindowEvent {
  enum class Kind {
    // The user (or the system) asked to close the window.
    CloseRequested,
    // The system switched between light and dark; `theme` says which.
    ThemeChanged,
    // The window took another size (the user dragged its border, or a
    // window call resized it); `size` is the new one.
    Resized,
  };
  Kind kind = Kind::CloseRequested;
  std::string window;  // the label of the window it happened to
  std::string theme;   // ThemeChanged: "Light" or "Dark"
  PhysicalSize size;   // Resized: the window's size in physical pixels, without the window manager's frame
  bool operator==(const WindowEvent&) const = default;

  static WindowEvent close_requested(std::string window) { return make(Kind::CloseRequested, std::move(window)); }
  static WindowEvent theme_changed(std::string window, std::string theme) {
    WindowEvent event = make(Kind::ThemeChanged, std::move(window));
    event.theme = std::move(theme);
    return event;
  }
  static WindowEvent resized(std::string window, PhysicalSize size) {
    WindowEvent event = make(Kind::Resized, std::move(window));
    event.size = size;
    return event;
  }

 private:
  static WindowEvent make(Kind kind, std::string window) {
    WindowEvent event;
    event.kind = kind;
    event.window = std::move(window);
    return event;
  }
};

// Called on the main thread, once per event and window. For a close request,
// true refuses the close and the window stays (shown or hidden as the
// handler left it); false lets it close, and its label is free again.
// Its answer means nothing for the other events.
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool has_window(std::string_view label) const = 0;
  // The window's outer size in physical pixels and its scale factor.
  virtual Result<PhysicalSize> window_size(std::string_view label) const = 0;
  virtual Result<double> window_scale_factor(std::string_view label) const = 0;
  // Moves the window, shown or hidden, to a position in logical pixels.
  virtual Status set_window_position(std::string_view label, LogicalPosition position) = 0;
  // The monitor that holds the mouse pointer, else the primary one; nothing
  // when no monitor can be found.
  virtual std::optional<Monitor> monitor_under_cursor() const = 0;

  // The labels of the program's web-view windows.
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Result<bool> is_window_visible(std::string_view label) const = 0;
  virtual Status unminimize_window(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status focus_window(std::string_view label) = 0;

  // Makes the window, with its page loaded, before returning. A label that is
  // taken already is an error.
  virtual Status create_window(const WindowOptions& options) = 0;
  // The icon of every window made after this call.
  virtual void set_window_icon(WindowIcon icon) = 0;
  virtual Status set_window_size(std::string_view label, LogicalSize size) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  // Raises the window into the topmost band without activating, moving or
  // resizing it, and shows it.
  virtual Status raise_topmost(std::string_view label) = 0;

  // The monitors in the order the system reports them.
  virtual std::vector<Monitor> monitors() const = 0;
  // None only when not even the primary monitor can be described.
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // None when the pointer cannot be read.
  virtual std::optional<CursorPoint> cursor_position() const = 0;

  // Replaces the handler of the windows' events; null: none, and every close
  // request closes its window.
  virtual void on_window_event(WindowEventHandler handler) = 0;
};

}  // namespace murmex::platform
