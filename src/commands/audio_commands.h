// The audio commands of the settings pages and their replies: the device
// lists, the Windows microphone permission and its privacy page, the test
// sound and the check for the user's own feedback sounds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/type_catalogue.h"
#include "common/json_record.h"
#include "common/result.h"
#include "platform/consent.h"
#include "app_context/app_handle.h"

namespace murmex::commands {

// A device as the pages see it.
struct AudioDevice {
  std::string index;
  std::string name;
  bool is_default = false;
  bool operator==(const AudioDevice&) const = default;
};


// The lists the pages show: an entry "default"/"Default" for the system's
// default device, then every enumerated device. Errors: "Failed to list audio
// devices: {}" and "Failed to list output devices: {}".
Result<std::vector<AudioDevice>> get_available_microphones(const AppHandle& app);
Result<std::vector<AudioDevice>> get_available_output_devices(const AppHandle& app);

using platform::PermissionAccess;
std::string_view to_name(PermissionAccess access);  // "allowed", "denied", "unknown"

struct WindowsMicrophonePermissionStatus {
  bool supported = true;
  PermissionAccess overall_access = PermissionAccess::Unknown;
  PermissionAccess device_access = PermissionAccess::Unknown;       // machine-wide switch
  PermissionAccess app_access = PermissionAccess::Unknown;          // the user's switch for apps
  PermissionAccess desktop_app_access = PermissionAccess::Unknown;  // the user's switch for desktop apps
  bool operator==(const WindowsMicrophonePermissionStatus&) const = default;
};

// Denied when any source is denied, else Unknown when any is unknown, else Allowed.
PermissionAccess overall_access(PermissionAccess device, PermissionAccess app, PermissionAccess desktop_app);

// Reads the three consent switches. Never fails.
WindowsMicrophonePermissionStatus get_windows_microphone_permission_status(const AppHandle& app);

// Opens the system's microphone privacy page ("ms-settings:privacy-microphone")
// with its registered handler and does not wait. Error: "Failed to open
// Windows microphone privacy settings: {}".
Status open_microphone_privacy_settings(const AppHandle& app);

// "start" or "stop" plays that sound of the current theme to its end,
// whether or not feedback sounds are on; any other text is only logged.
void play_test_sound(const AppHandle& app, std::string_view sound_type);

struct CustomSounds {
  bool start = false;
  bool stop = false;
  bool operator==(const CustomSounds&) const = default;
};

// Whether "custom_{kind}.wav" exists in the application data directory.
bool custom_sound_exists(const AppHandle& app, std::string_view kind);
// Which of the user's own sounds exist.
CustomSounds check_custom_sounds(const AppHandle& app);

// The replies' JSON field tables (keys in the order above), which also
// describe them to the pages.
const json::RecordSpec& json_fields(const AudioDevice*);
const json::RecordSpec& json_fields(const WindowsMicrophonePermissionStatus*);
const json::RecordSpec& json_fields(const CustomSounds*);

}  // namespace murmex::commands

namespace murmex::platform {
// "allowed", "denied", "unknown"
const json::EnumSpec& json_enum_names(PermissionAccess);
}  // namespace murmex::platform
