#include "platform/sim/sim_windows.h"

#include <cmath>

namespace murmex::platform::sim {

bool SimWindowHost::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

Result<PhysicalSize> SimWindowHost::window_size(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window '{}'", label);
  if (it->second.size_fails) return make_error("the size of window '{}' cannot be read", label);
  return it->second.size;
}

Result<double> SimWindowHost::window_scale_factor(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window '{}'", label);
  if (it->second.size_fails) return make_error("the scale of window '{}' cannot be read", label);
  return it->second.scale_factor;
}

Status SimWindowHost::set_window_position(std::string_view label, LogicalPosition position) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window '{}'", label);
  if (it->second.move_fails) return make_error("window '{}' cannot be moved", label);
  it->second.position = position;
  return {};
}

std::optional<Monitor> SimWindowHost::monitor_under_cursor() const {
  std::lock_guard lock(mutex_);
  for (const auto& m : monitors_) {
    const bool inside_x = cursor_x_ >= m.x && cursor_x_ < m.x + static_cast<std::int64_t>(m.width);
    const bool inside_y = cursor_y_ >= m.y && cursor_y_ < m.y + static_cast<std::int64_t>(m.height);
    if (inside_x && inside_y) return m;
  }
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

std::vector<std::string> SimWindowHost::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

Result<bool> SimWindowHost::is_window_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window '{}'", label);
  if (it->second.visibility_fails) return make_error("the visibility of window '{}' cannot be read", label);
  return it->second.visible;
}

template <typename Change>
Status SimWindowHost::change_window(std::string_view label, bool Window::*fails, std::string_view what, Change change) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window '{}'", label);
  if (it->second.*fails) return make_error("window '{}' cannot be {}", label, what);
  change(it->second);
  return {};
}

Status SimWindowHost::unminimize_window(std::string_view label) {
  return change_window(label, &Window::unminimize_fails, "restored", [](Window& w) { w.minimized = false; });
}

Status SimWindowHost::show_window(std::string_view label) {
  return change_window(label, &Window::show_fails, "shown", [](Window& w) { w.visible = true; });
}

Status SimWindowHost::focus_window(std::string_view label) {
  return change_window(label, &Window::focus_fails, "focused", [this](Window& w) {
    for (auto& [other, window] : windows_) window.focused = false;
    w.focused = true;
  });
}

Status SimWindowHost::create_window(const WindowOptions& options) {
  std::lock_guard lock(mutex_);
  if (creation_failure_) return Error{*creation_failure_};
  if (windows_.contains(options.label)) return make_error("a window labelled '{}' already exists", options.label);
  Window window;
  window.scale_factor = monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
  window.size = {static_cast<std::uint32_t>(std::lround(options.inner_size.width * window.scale_factor)),
                 static_cast<std::uint32_t>(std::lround(options.inner_size.height * window.scale_factor))};
  window.position = options.position;
  window.visible = options.visible;
  window.focused = options.visible && options.focused && options.focusable;
  window.options = options;
  window.icon = icon_;
  windows_.emplace(options.label, std::move(window));
  return {};
}

void SimWindowHost::set_window_icon(WindowIcon icon) {
  std::lock_guard lock(mutex_);
  icon_ = Icon{icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}};
}

Status SimWindowHost::set_window_size(std::string_view label, LogicalSize size) {
  std::optional<PhysicalSize> changed;
  auto status = change_window(label, &Window::resize_fails, "resized", [size, &changed](Window& w) {
    w.logical_size = size;
    const PhysicalSize physical{static_cast<std::uint32_t>(std::lround(size.width * w.scale_factor)),
                                static_cast<std::uint32_t>(std::lround(size.height * w.scale_factor))};
    if (physical != w.size) changed = physical;
    w.size = physical;
  });
  if (changed) report_resize(label, *changed);
  return status;
}

bool SimWindowHost::resize_by_user(std::string_view label, PhysicalSize size) {
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    if (it->second.size == size) return true;
    it->second.size = size;
  }
  report_resize(label, size);
  return true;
}

void SimWindowHost::report_resize(std::string_view label, PhysicalSize size) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_event_;
  }
  // Outside the lock, as a window system reports it after the change.
  if (handler) (void)handler(WindowEvent::resized(std::string(label), size));
}

Status SimWindowHost::hide_window(std::string_view label) {
  return change_window(label, &Window::hide_fails, "hidden", [](Window& w) {
    w.visible = false;
    w.focused = false;
  });
}

Status SimWindowHost::raise_topmost(std::string_view label) {
  return change_window(label, &Window::raise_fails, "raised", [](Window& w) {
    w.visible = true;
    ++w.topmost_raises;
  });
}

std::vector<Monitor> SimWindowHost::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<Monitor> SimWindowHost::primary_monitor() const {
  std::lock_guard lock(mutex_);
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

std::optional<CursorPoint> SimWindowHost::cursor_position() const {
  std::lock_guard lock(mutex_);
  return CursorPoint{cursor_x_, cursor_y_};
}

void SimWindowHost::on_window_event(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  on_event_ = std::move(handler);
}

bool SimWindowHost::request_close(std::string_view label) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(label)) return false;
    handler = on_event_;
  }
  // Outside the lock: the handler calls back into the windows.
  const bool refused = handler && handler(WindowEvent::close_requested(std::string(label)));
  std::lock_guard lock(mutex_);
  if (refused) return windows_.contains(label);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  return false;
}

void SimWindowHost::change_theme(std::string_view theme) {
  WindowEventHandler handler;
  std::vector<std::string> labels;
  {
    std::lock_guard lock(mutex_);
    handler = on_event_;
    for (const auto& [label, window] : windows_) labels.push_back(label);
  }
  if (!handler) return;
  for (auto& label : labels) (void)handler(WindowEvent::theme_changed(label, std::string(theme)));
}

void SimWindowHost::fail_window_creation(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  creation_failure_ = std::move(message);
}

void SimWindowHost::add_window(std::string label, Window window) {
  std::lock_guard lock(mutex_);
  windows_.insert_or_assign(std::move(label), window);
}

std::optional<SimWindowHost::Window> SimWindowHost::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

void SimWindowHost::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void SimWindowHost::set_cursor(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  cursor_x_ = x;
  cursor_y_ = y;
}

}  // namespace murmex::platform::sim
