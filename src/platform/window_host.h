// The program's own windows as the desktop shell keeps them, found by their
// labels ("main", "recording_overlay"), and the monitors they sit on. Window
// calls are carried out on the shell's main thread; the caller waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
};

}  // namespace murmex::platform
