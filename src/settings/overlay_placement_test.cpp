#include "settings/overlay_placement.h"

#include <gtest/gtest.h>

namespace murmex::settings {
namespace {

TEST(OverlayPlacement, CentredAtTheChosenEdgeOfTheMonitorInLogicalUnits) {
  struct Case {
    const char* name;
    platform::Monitor monitor;
    OverlayPosition edge;
    platform::LogicalPosition expected;
  };
  const Case cases[] = {
      {"bottom, scale 1", {0, 0, 1920, 1080, 1.0}, OverlayPosition::Bottom, {824, 1080 - 68 - kOverlayBottomGap}},
      {"top", {0, 0, 1920, 1080, 1.0}, OverlayPosition::Top, {824, 0}},
      // A second monitor to the right and below, at scale 2: its origin counts in logical units too.
      {"offset monitor, scale 2", {3840, 200, 3840, 2160, 2.0}, OverlayPosition::Bottom,
       {1920 + 824, 100 + 1080 - 68 - kOverlayBottomGap}},
      {"no scale factor counts as 1", {0, 0, 1920, 1080, 0.0}, OverlayPosition::Top, {824, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlay_position_on(c.monitor, c.edge, 272, 68), c.expected);
  }
}

}  // namespace
}  // namespace murmex::settings
