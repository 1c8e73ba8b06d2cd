// What pages do to their own GTK window: minimise, maximise, keep above,
// resizability, a minimum size, a move by the pointer and the web view's
// developer tools, and the state they read back. The window is the toplevel
// holding the label's web view.
//
// Some of the state is the window manager's to decide (maximised, minimised,
// fullscreen, focused): it reads as the window manager last reported it, so a
// request shows only once the window manager has acted on it. The keep-above
// flag and the minimum size read as they were last asked for here, as GTK
// offers no way to read them back.
#pragma once

#include <memory>

#include "platform/linux/desktop/main_thread.h"
#include "platform/linux/desktop/web_views.h"
#include "platform/window_control.h"

namespace murmex::platform::linux_desktop {

class GtkWindowControl final : public WindowControl {
 public:
  GtkWindowControl(std::shared_ptr<MainThread> main, std::shared_ptr<GtkWebViews> views)
      : main_(std::move(main)), views_(std::move(views)) {}

  Result<WindowState> window_state(std::string_view label) const override;
  Status minimize(std::string_view label) override;
  Status set_maximized(std::string_view label, bool maximized) override;
  Status set_always_on_top(std::string_view label, bool on_top) override;
  Status set_resizable(std::string_view label, bool resizable) override;
  Status set_min_size(std::string_view label, std::optional<LogicalSize> size) override;
  Status start_dragging(std::string_view label) override;
  // The web inspector of the window's web view, in a window of its own.
  Status toggle_devtools(std::string_view label) override;

 private:
  std::shared_ptr<MainThread> main_;
  std::shared_ptr<GtkWebViews> views_;
};

}  // namespace murmex::platform::linux_desktop
