// The simulated desktop's windows and monitors: windows of the program by
// label with a size, a scale factor, a position and how they were made;
// monitors and the mouse pointer; failures of each window call on request;
// close requests, theme changes and resizes as the user and the system make
// them.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_host.h"

namespace murmex::platform::sim {

class SimWindowHost final : public WindowHost {
 public:
  // A window's icon as the simulated desktop keeps it.
  struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Icon&) const = default;
  };
  struct Window {
    PhysicalSize size;
    double scale_factor = 1.0;
    std::optional<LogicalPosition> position;  // none until moved
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    // How the window was made, when create_window made it.
    std::optional<WindowOptions> options{};
    // The icon it was made with: the one set last before create_window made it.
    std::optional<Icon> icon{};
    // The last size set in logical pixels (none until set).
    std::optional<LogicalSize> logical_size{};
    std::uint32_t topmost_raises = 0;
    bool size_fails = false;  // reading the size (or the scale) fails
    bool move_fails = false;
    bool visibility_fails = false;  // the visibility query fails
    bool unminimize_fails = false;
    bool show_fails = false;
    bool focus_fails = false;
    bool resize_fails = false;
    bool hide_fails = false;
    bool raise_fails = false;
  };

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
  Status create_window(const WindowOptions& options) override;
  void set_window_icon(WindowIcon icon) override;
  Status set_window_size(std::string_view label, LogicalSize size) override;
  Status hide_window(std::string_view label) override;
  Status raise_topmost(std::string_view label) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<CursorPoint> cursor_position() const override;
  void on_window_event(WindowEventHandler handler) override;

  // The user asks to close window `label`: the handler decides on the
  // calling thread (the test plays the main thread). True when the window is
  // still there; false when it closed or never existed.
  bool request_close(std::string_view label);
  // The system switches to `theme` ("Light" or "Dark"): every window hears it.
  void change_theme(std::string_view theme);
  // The user drags the border of window `label` to `size`; the handler hears
  // of a new size (as it does after set_window_size). False when there is no
  // such window.
  bool resize_by_user(std::string_view label, PhysicalSize size);

  void add_window(std::string label, Window window);
  std::optional<Window> window(std::string_view label) const;
  // The first monitor is the primary one.
  void set_monitors(std::vector<Monitor> monitors);
  void set_cursor(std::int32_t x, std::int32_t y);
  // While set, create_window refuses with this text.
  void fail_window_creation(std::optional<std::string> message);
  // Changes a window in place (to make its calls fail, say); false when there is none.
  template <typename Change>
  bool modify_window(std::string_view label, Change change) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    change(it->second);
    return true;
  }

 private:
  // Applies `change` to the window unless it is missing or `fails` says the
  // operation fails.
  template <typename Change>
  Status change_window(std::string_view label, bool Window::*fails, std::string_view what, Change change);
  void report_resize(std::string_view label, PhysicalSize size);

  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<Monitor> monitors_;
  std::int32_t cursor_x_ = 0;
  std::int32_t cursor_y_ = 0;
  std::optional<std::string> creation_failure_;
  std::optional<Icon> icon_;
  WindowEventHandler on_event_;
};

}  // namespace murmex::platform::sim
