#include "settings/overlay_switch.h"

#include <memory>

namespace murmex::settings {

std::atomic<bool>& overlay_enabled(const AppHandle& app) {
  if (auto existing = app.state().get<OverlaySwitch>()) return existing->enabled;
  // Of two first uses at once, the registry keeps one value for both.
  app.state().manage(std::make_shared<OverlaySwitch>());
  return app.state().get<OverlaySwitch>()->enabled;
}

}  // namespace murmex::settings
