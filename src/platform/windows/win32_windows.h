// The program's windows on Win32, made on the desktop's main thread from
// their WindowOptions: the frame's styles (decorations, resizable, minimise
// and maximise boxes, the close button), the task bar (WS_EX_TOOLWINDOW),
// clicks that never activate (WS_EX_NOACTIVATE), the topmost band, the DWM
// attributes the overlays want (dark title bar, corners, no border colour),
// a least size kept through WM_GETMINMAXINFO, and sizes in logical pixels
// scaled by the window's own DPI. A close request (WM_CLOSE), a new size
// (WM_SIZE) and a switch of the system's light or dark mode (the
// "ImmersiveColorSet" setting) go to the window-event handler.
//
// What a window shows is a PageView, made by the factory the windows are
// given: the web view (webview2_pages.h), or nothing where there is no web
// engine. The EventSink hands the program's events to every view as a
// script.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/events.h"
#include "platform/registry.h"
#include "platform/window_control.h"
#include "platform/window_event_slot.h"
#include "platform/window_host.h"
#include "platform/windows/win32_api.h"
#include "platform/windows/windows_main_thread.h"

namespace murmex::platform::windows {

// What fills one window's client area. Main thread only.
class PageView {
 public:
  virtual ~PageView() = default;
  // The window's client area took this size.
  virtual void fit(const RECT& client) = 0;
  // Runs `script` in the page the view shows now.
  virtual void run_script(const std::string& script) = 0;
  // The keyboard focus goes to the page.
  virtual void focus() = 0;
  // Opens or closes the developer tools.
  virtual Status toggle_devtools() = 0;
};

// Fills the window `window` (made, not shown yet) from `options` and waits,
// on the main thread, until its page is there; an error leaves the window
// to be destroyed.
using PageViewFactory = std::function<Result<std::unique_ptr<PageView>>(HWND window, const WindowOptions& options)>;

// "Light" or "Dark": the apps' mode the user picked (AppsUseLightTheme),
// light when it cannot be read.
std::string system_app_theme(const Registry& registry);

class Win32Windows final : public WindowHost,
                           public WindowControl,
                           public EventSink,
                           public std::enable_shared_from_this<Win32Windows> {
 public:
  static Result<std::shared_ptr<Win32Windows>> create(std::shared_ptr<MainThread> main,
                                                      std::shared_ptr<const Registry> registry,
                                                      PageViewFactory make_view);
  ~Win32Windows() override;
  Win32Windows(const Win32Windows&) = delete;
  Win32Windows& operator=(const Win32Windows&) = delete;

  // WindowHost
  bool has_window(std::string_view label) const override;
  Result<PhysicalSize> window_size(std::string_view label) const override;
  Result<double> window_scale_factor(std::string_view label) const override;
  Status set_window_position(std::string_view label, LogicalPosition position) override;
  std::optional<Monitor> monitor_under_cursor() const override;
  std::vector<std::string> window_labels() const override;
  Result<bool> is_window_visible(std::string_view label) const override;
  Status unminimize_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  // Fails, leaving no window behind, when the factory cannot fill it.
  Status create_window(const WindowOptions& options) override;
  void set_window_icon(WindowIcon icon) override;
  Status set_window_size(std::string_view label, LogicalSize size) override;
  Status hide_window(std::string_view label) override;
  Status raise_topmost(std::string_view label) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<CursorPoint> cursor_position() const override;
  void on_window_event(WindowEventHandler handler) override;

  // WindowControl
  Result<WindowState> window_state(std::string_view label) const override;
  Status minimize(std::string_view label) override;
  Status set_maximized(std::string_view label, bool maximized) override;
  Status set_always_on_top(std::string_view label, bool on_top) override;
  Status set_resizable(std::string_view label, bool resizable) override;
  Status set_min_size(std::string_view label, std::optional<LogicalSize> size) override;
  Status start_dragging(std::string_view label) override;
  Status toggle_devtools(std::string_view label) override;

  // EventSink. Queued for the main thread and not waited for; a window that
  // does not exist receives nothing.
  Status emit(EventName event, const EventTarget& target, std::string payload_json) override;
  // The same for any name (the page relay's, the log lines' "log://log").
  Status emit_named(std::string_view event, const EventTarget& target, std::string payload_json);

  // The window of `label`, or null. Main thread only.
  HWND handle(std::string_view label) const;

 private:
  struct Window;
  Win32Windows(std::shared_ptr<MainThread> main, std::shared_ptr<const Registry> registry, PageViewFactory make_view);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(Window& window, UINT message, WPARAM wparam, LPARAM lparam);
  Window* find(std::string_view label) const;
  Status create_on_main(const WindowOptions& options);
  void on_theme_setting();
  template <typename T, typename F>
  Result<T> on_window(std::string_view label, F f) const;
  template <typename F>
  Status change(std::string_view label, F f);

  std::shared_ptr<MainThread> main_;
  std::shared_ptr<const Registry> registry_;
  PageViewFactory make_view_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;  // main thread only
  HICON icon_ = nullptr;                                                 // main thread only
  std::string theme_;                                                    // main thread only
  WindowEventSlot events_;  // set from any thread, reported to on the main thread
};

}  // namespace murmex::platform::windows
