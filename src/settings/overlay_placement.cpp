#include "settings/overlay_placement.h"

namespace murmex::settings {

platform::LogicalPosition overlay_position_on(const platform::Monitor& monitor, OverlayPosition edge, double width,
                                              double height) {
  const double s = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  const double x = (monitor.width / s - width) * 0.5 + monitor.x / s;
  const double top = monitor.y / s;
  if (edge == OverlayPosition::Top) return {x, top};
  return {x, top + monitor.height / s - height - kOverlayBottomGap};
}

}  // namespace murmex::settings
