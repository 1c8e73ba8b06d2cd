// The settings page's one-setting commands (each stores one field of the
// settings record in one transaction of the store; a few then tell the rest of
// the program at once), the compute choices, and the main window's start of
// keyboard input synthesis. Their rows are settings_rows() (command_groups.h).
#pragma once

#include <string_view>

#include "app_context/app_handle.h"
#include "common/json_record.h"
#include "engines/compute_devices.h"

namespace murmex::engines {

const json::RecordSpec& json_fields(const GpuDeviceOption*);
const json::RecordSpec& json_fields(const AvailableAccelerators*);

}  // namespace murmex::engines

namespace murmex::delivery {
struct DeliveryState;
}

namespace murmex::commands {

// The tray as the settings commands change it. The desktop shell registers
// its implementation in the managed state when it creates the tray icon; a
// command that needs it is refused, with nothing stored, while none is.
class TrayControl {
 public:
  virtual ~TrayControl() = default;
  // Shows or hides the whole icon; the outcome is logged, never reported.
  virtual void set_tray_visibility(bool visible) = 0;
  // Rebuilds the idle menu with its labels in `language` (an interface
  // language code such as "de").
  virtual void rebuild_tray_menu(std::string_view language) = 0;
};

// The speech library's GPU list for the accelerator command: enumerated the
// first time it is asked for, with the function start-up gives.
struct GpuDevices {
  engines::GpuDeviceCache cache;
  engines::GpuDeviceCache::Enumerate enumerate;
};

// The main window's first call once its pages are set up: puts the platform's
// keyboard input synthesis in place for pasting, typing and field jumps, once
// per process. True when this call put it in place.
bool initialize_input_synthesis(const AppHandle& app, delivery::DeliveryState& delivery);

// Stores the overlay style from its text (an unknown text: minimal, with a
// warning), switches the overlay's events on or off and moves the overlay to
// its stored place. When the style cannot be stored, nothing changes.
Status change_overlay_style_setting(const AppHandle& app, delivery::DeliveryState& delivery, std::string_view style);

}  // namespace murmex::commands
