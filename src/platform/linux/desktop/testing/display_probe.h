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

// The whole screen as a PNG file, read through GDK.
Status save_screen_png(const std::string& display, const std::filesystem::path& png);

}  // namespace murmex::test_support
