#include "platform/sim/sim_window_focus.h"

namespace murmex::platform::sim {

WindowHandle SimWindowFocus::foreground_window() const {
  std::lock_guard lock(mutex_);
  if (pending_ && looks_left_-- <= 0) {
    foreground_ = *pending_;
    pending_.reset();
  }
  return foreground_;
}

bool SimWindowFocus::window_exists(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  return windows_.count(window) > 0;
}

bool SimWindowFocus::bring_to_foreground(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (refuse_ || windows_.count(window) == 0) return false;
  if (delay_ > 0) {
    pending_ = window;
    looks_left_ = delay_;
  } else {
    foreground_ = window;
  }
  return true;
}

WindowHandle SimWindowFocus::focused_control(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  auto found = focused_controls_.find(window);
  return found == focused_controls_.end() ? 0 : found->second;
}

void SimWindowFocus::set_focused_control(WindowHandle window, WindowHandle control) {
  std::lock_guard lock(mutex_);
  focused_controls_[window] = control;
}

void SimWindowFocus::open_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  windows_.insert(window);
}

void SimWindowFocus::close_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
  focused_controls_.erase(window);
  if (foreground_ == window) foreground_ = 0;
}

void SimWindowFocus::set_foreground(WindowHandle window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void SimWindowFocus::refuse_foreground(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

void SimWindowFocus::delay_foreground(int looks) {
  std::lock_guard lock(mutex_);
  delay_ = looks;
}

}  // namespace murmex::platform::sim
