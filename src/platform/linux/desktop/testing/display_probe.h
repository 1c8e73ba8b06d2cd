// A test's own look at an X display that another program draws on, and its
// own hand on it: the shown top-level windows, a click as if from the user
// (the server's XTEST extension), and a picture of the whole screen. Each call opens a connection of its own to `display` (":N").
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::test_support {

struct ShownWindow {
  unsigned long id = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The viewable top-level window titled `title`, waiting for it to be shown
// (and, given `fits`, to fit it: a size, a place) up to `limit`; none when it
// was not.
Result<std::optional<ShownWindow>> wait_for_shown_window(const std::string& display, std::string_view title,
                                                         std::chrono::milliseconds limit,
                                                         const std::function<bool(const ShownWindow&)>& fits = nullptr);

// Gives `window` the keyboard, then clicks the first mouse button at the
// screen point (x, y).
Status focus_and_click(const std::string& display, unsigned long window, int x, int y);

// The colour of the screen at (x, y), as 0xRRGGBB, once it is `colour` or
// `limit` has passed: the last colour seen either way. A page paints a
// moment after it changes, so a test waits for the colour it expects.
Result<std::uint32_t> wait_for_screen_colour(const std::string& display, int x, int y, std::uint32_t colour,
                                             std::chrono::milliseconds limit);

// A rectangle of the screen, its pixels as 0xRRGGBB row by row.
struct ScreenArea {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The screen's `width` x `height` rectangle at (x, y) once `shows` holds for
// it or `limit` has passed: the last picture either way, as with
// wait_for_screen_colour, for what is drawn over more than one point.
Result<ScreenArea> wait_for_screen_area(const std::string& display, int x, int y, int width, int height,
                                        const std::function<bool(const ScreenArea&)>& shows,
                                        std::chrono::milliseconds limit);

// The icon a window gives the window manager (_NET_WM_ICON): its first image,
// as 0xAARRGGBB pixels row by row.
struct WindowIconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};
// None when the window carries no icon.
Result<std::optional<WindowIconImage>> read_window_icon(const std::string& display, unsigned long window);
// The icon as a PNG file, each pixel drawn as a `scale` x `scale` square.
Status save_icon_png(const WindowIconImage& icon, int scale, const std::filesystem::path& png);

// The whole screen as a PNG file, read through GDK.
Status save_screen_png(const std::string& display, const std::filesystem::path& png);
// The part of the screen that `window` covers, as a PNG file.
Status save_window_png(const std::string& display, const ShownWindow& window, const std::filesystem::path& png);

}  // namespace murmex::test_support
