// Where the overlay_position setting puts the recording overlay on a monitor;
// the overlay itself and the setting's command both place it through here.
#pragma once

#include "platform/window_host.h"
#include "settings/app_settings.h"

namespace murmex::settings {

// The gap between the overlay and the monitor's bottom edge, logical units.
inline constexpr double kOverlayBottomGap = 28;

// Centred horizontally on `monitor` (its full rectangle, not the work area),
// at its top edge or `kOverlayBottomGap` above its bottom edge; logical units.
// A monitor without a scale factor counts as scale 1.
platform::LogicalPosition overlay_position_on(const platform::Monitor& monitor, OverlayPosition edge, double width,
                                              double height);

}  // namespace murmex::settings
