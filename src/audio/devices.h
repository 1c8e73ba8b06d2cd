// Audio devices and the microphone permission for the settings pages: lists
// of capture and render endpoints by display name, the Windows consent
// switches for microphone access, and the way to the system's privacy page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/audio.h"
#include "platform/registry.h"
#include "app_context/app_handle.h"

namespace murmex::audio {

// One enumerated endpoint. `index` counts the endpoints of the one direction
// from "0"; `device` lets a caller open the endpoint it found by name.
struct DeviceEntry {
  std::string index;
  std::string name;  // "Unknown" when the name cannot be read
  std::shared_ptr<platform::AudioEndpoint> device;
};

// Active capture / render endpoints in the system's order, or the host's error.
Result<std::vector<DeviceEntry>> list_input_devices(const platform::AudioHost& host);
Result<std::vector<DeviceEntry>> list_output_devices(const platform::AudioHost& host);

// A device as the pages see it.
struct AudioDevice {
  std::string index;
  std::string name;
  bool is_default = false;
  bool operator==(const AudioDevice&) const = default;
};

// [{"index":…,"name":…,"is_default":…},…]
std::string audio_devices_json(const std::vector<AudioDevice>& devices);

// The lists the pages show: an entry "default"/"Default" for the system's
// default device, then every enumerated device. Errors: "Failed to list audio
// devices: {}" and "Failed to list output devices: {}".
Result<std::vector<AudioDevice>> get_available_microphones(const AppHandle& app);
Result<std::vector<AudioDevice>> get_available_output_devices(const AppHandle& app);

enum class PermissionAccess { Allowed, Denied, Unknown };
std::string_view to_name(PermissionAccess access);  // "allowed", "denied", "unknown"

// The text value "Value" of a consent key: "allow" (any ASCII case) is
// Allowed, "deny" Denied; anything else, a missing key or value, a value that
// is not text, or a failed read is Unknown.
PermissionAccess read_consent_value(const platform::Registry& registry, platform::RegistryRoot root,
                                    std::string_view subkey);

inline constexpr std::string_view kMicrophoneConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
inline constexpr std::string_view kMicrophoneNonPackagedConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged";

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
std::string permission_status_json(const WindowsMicrophonePermissionStatus& status);

// Reads the three consent switches. Never fails; without a registry every
// source is unknown.
WindowsMicrophonePermissionStatus get_windows_microphone_permission_status(const AppHandle& app);

// Opens the system's microphone privacy page ("ms-settings:privacy-microphone")
// and does not wait. Error: "Failed to open Windows microphone privacy settings: {}".
Status open_microphone_privacy_settings(const AppHandle& app);

}  // namespace murmex::audio
