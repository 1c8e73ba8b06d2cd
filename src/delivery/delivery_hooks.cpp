#include "delivery/delivery_hooks.h"

#include "delivery/field_navigation.h"

namespace murmex::delivery {

void run_field_jump(const AppHandle& app, text::FieldJumpDirection direction) {
  auto navigation = app.state().get<FieldNavigationHooks>();
  if (navigation && navigation->field_jump) {
    navigation->field_jump(direction);
  } else {
    field_jump(app, direction);
  }
}

void run_clear_remaining_fields(const AppHandle& app) {
  auto navigation = app.state().get<FieldNavigationHooks>();
  if (navigation && navigation->clear_remaining_fields) {
    navigation->clear_remaining_fields();
  } else {
    clear_remaining_fields(app);
  }
}

Status check_ports(const DeliveryPorts& ports) {
  const auto& shell = ports.overlay_and_tray;
  if (!shell.hide_recording_overlay || !shell.overlay_state || !shell.set_tray_idle)
    return Error{"delivery has no recording overlay and tray to reset"};
  if (!ports.usage) return Error{"delivery has no usage recorder"};
  if (!ports.phrases) return Error{"delivery has no phrase source"};
  return {};
}

}  // namespace murmex::delivery
