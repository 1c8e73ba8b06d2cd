#include "delivery/delivery_hooks.h"

namespace murmex::delivery {

Status check_ports(const DeliveryPorts& ports) {
  if (!ports.state) return Error{"delivery has no delivery state"};
  const auto& shell = ports.overlay_and_tray;
  if (!shell.hide_recording_overlay || !shell.overlay_state || !shell.set_tray_idle)
    return Error{"delivery has no recording overlay and tray to reset"};
  if (!ports.usage) return Error{"delivery has no usage recorder"};
  if (!ports.phrases) return Error{"delivery has no phrase source"};
  return {};
}

}  // namespace murmex::delivery
