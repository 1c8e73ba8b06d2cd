#include "webui/window_icon.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace murmex::webui {
namespace {

std::array<std::uint8_t, 4> icon_pixel(const platform::WindowIcon& icon, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * icon.width + x) * 4;
  return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

TEST(WindowIcon, IsAGreenRoundedSquareWithAWhiteMarkAndClearCorners) {
  const auto icon = window_icon();
  ASSERT_EQ(icon.width, 16u);
  ASSERT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  using Pixel = std::array<std::uint8_t, 4>;
  const struct {
    std::uint32_t x, y;
    Pixel pixel;
  } cases[] = {
      {0, 0, {0, 0, 0, 0}},          {15, 0, {0, 0, 0, 0}},          {0, 15, {0, 0, 0, 0}},
      {15, 15, {0, 0, 0, 0}},        {13, 13, {5, 150, 105, 255}},   {2, 2, {5, 150, 105, 255}},
      {4, 10, {255, 255, 255, 255}},  // the dot
      {8, 7, {255, 255, 255, 255}},   // the stroke
  };
  for (const auto& c : cases) EXPECT_EQ(icon_pixel(icon, c.x, c.y), c.pixel) << c.x << "," << c.y;
  // The edge beside a corner is smoothed: partly covered.
  const auto beside = icon_pixel(icon, 1, 0)[3];
  EXPECT_GT(beside, 0);
  EXPECT_LT(beside, 255);
}

}  // namespace
}  // namespace murmex::webui
