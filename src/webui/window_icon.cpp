#include "webui/window_icon.h"

#include <array>
#include <cstdint>

namespace murmex::webui {
namespace {

constexpr std::uint32_t kIconSize = 16;
constexpr std::uint8_t kAccent[3] = {5, 150, 105};
// Each pixel is judged at 4 x 4 points, so the edges are smoothed.
constexpr int kSamples = 4;

constexpr double squared(double value) { return value * value; }

constexpr bool in_rounded_square(double x, double y) {
  constexpr double radius = 4.0;
  constexpr double far = kIconSize - radius;
  const double cx = x < radius ? radius : (x > far ? far : x);
  const double cy = y < radius ? radius : (y > far ? far : y);
  return squared(x - cx) + squared(y - cy) <= squared(radius);
}

constexpr bool in_mark(double x, double y) {
  // The dot.
  if (squared(x - 5.0) + squared(y - 11.0) <= squared(2.0)) return true;
  // The stroke: points near the segment from the upper right to the dot.
  constexpr double ax = 11.5, ay = 3.5, bx = 5.0, by = 11.0, half_width = 0.9;
  constexpr double vx = bx - ax, vy = by - ay;
  double t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return squared(ax + t * vx - x) + squared(ay + t * vy - y) <= squared(half_width);
}

constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> draw_icon() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> rgba{};
  for (std::uint32_t y = 0; y < kIconSize; ++y) {
    for (std::uint32_t x = 0; x < kIconSize; ++x) {
      int square = 0;
      int mark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples;
          const double py = y + (sy + 0.5) / kSamples;
          if (!in_rounded_square(px, py)) continue;
          ++square;
          if (in_mark(px, py)) ++mark;
        }
      }
      if (square == 0) continue;  // stays fully transparent
      const std::size_t at = (std::size_t{y} * kIconSize + x) * 4;
      // Straight (not premultiplied) colour: the mix of white and green that covers the pixel.
      for (int channel = 0; channel < 3; ++channel)
        rgba[at + channel] = static_cast<std::uint8_t>((kAccent[channel] * (square - mark) + 255 * mark + square / 2) / square);
      rgba[at + 3] = static_cast<std::uint8_t>((255 * square + kSamples * kSamples / 2) / (kSamples * kSamples));
    }
  }
  return rgba;
}

constexpr auto kIconPixels = draw_icon();

}  // namespace

platform::WindowIcon window_icon() { return {kIconSize, kIconSize, kIconPixels}; }

}  // namespace murmex::webui
