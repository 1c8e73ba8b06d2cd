#include "commands/audio_commands.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "audio/devices.h"
#include "audio/feedback_sounds.h"
#include "common/json_text.h"
#include "common/log.h"
#include "platform/process_launcher.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::commands {
namespace {

constexpr const char* kAudioCommandsLogTarget = "murmex_app_lib::commands::audio";

// The list the pages get: the system default first, then every device.
std::vector<AudioDevice> with_default_entry(const std::vector<audio::DeviceEntry>& entries) {
  std::vector<AudioDevice> devices;
  devices.reserve(entries.size() + 1);
  devices.push_back(AudioDevice{"default", "Default", true});
  for (const auto& entry : entries) devices.push_back(AudioDevice{entry.index, entry.name, false});
  return devices;
}

}  // namespace

Result<std::vector<AudioDevice>> get_available_microphones(const AppHandle& app) {
  auto entries = audio::list_input_devices(*app.platform().audio);
  if (!entries.ok()) return make_error("Failed to list audio devices: {}", entries.error());
  return with_default_entry(entries.value());
}

Result<std::vector<AudioDevice>> get_available_output_devices(const AppHandle& app) {
  auto entries = audio::list_output_devices(*app.platform().audio);
  if (!entries.ok()) return make_error("Failed to list output devices: {}", entries.error());
  return with_default_entry(entries.value());
}

std::string_view to_name(PermissionAccess access) { return json::enum_name(access); }

PermissionAccess overall_access(PermissionAccess device, PermissionAccess app, PermissionAccess desktop_app) {
  const PermissionAccess all[] = {device, app, desktop_app};
  for (PermissionAccess a : all) {
    if (a == PermissionAccess::Denied) return PermissionAccess::Denied;
  }
  for (PermissionAccess a : all) {
    if (a == PermissionAccess::Unknown) return PermissionAccess::Unknown;
  }
  return PermissionAccess::Allowed;
}

WindowsMicrophonePermissionStatus get_windows_microphone_permission_status(const AppHandle& app) {
  const platform::MicrophoneConsent consent = platform::read_microphone_consent(*app.platform().registry);
  WindowsMicrophonePermissionStatus status;
  status.device_access = consent.device;
  status.app_access = consent.app;
  status.desktop_app_access = consent.desktop_app;
  status.overall_access = overall_access(status.device_access, status.app_access, status.desktop_app_access);
  return status;
}

Status open_microphone_privacy_settings(const AppHandle& app) {
  // The page is opened by the system's URI handler directly: no command
  // interpreter is started to do it.
  if (auto opened = app.platform().launcher->open_uri("ms-settings:privacy-microphone"); !opened.ok()) {
    return make_error("Failed to open Windows microphone privacy settings: {}", opened.error());
  }
  return {};
}

void play_test_sound(const AppHandle& app, std::string_view sound_type) {
  audio::FeedbackSound kind;
  if (sound_type == "start") {
    kind = audio::FeedbackSound::Start;
  } else if (sound_type == "stop") {
    kind = audio::FeedbackSound::Stop;
  } else {
    LOG_WARN(kAudioCommandsLogTarget, "Unknown sound type: {}", sound_type);
    return;
  }
  const auto s = settings::get_settings(app);
  if (auto path = audio::resolve_feedback_sound_path(app, s.sound_theme, kind)) audio::play_sound_file(app, *path);
}

bool custom_sound_exists(const AppHandle& app, std::string_view kind) {
  auto dir = settings::app_data_dir(app);
  if (!dir.ok()) return false;
  std::error_code ec;
  auto status = std::filesystem::status(dir.value() / fmt::format("custom_{}.wav", kind), ec);
  return !ec && std::filesystem::exists(status);
}

CustomSounds check_custom_sounds(const AppHandle& app) {
  return CustomSounds{custom_sound_exists(app, "start"), custom_sound_exists(app, "stop")};
}

constexpr json::FieldSpec kAudioDeviceFields[] = {
    json::field<&AudioDevice::index>("index", json::required),
    json::field<&AudioDevice::name>("name", json::required),
    json::field<&AudioDevice::is_default>("is_default", json::required),
};
constexpr json::RecordSpec kAudioDevice{"AudioDevice", kAudioDeviceFields};
const json::RecordSpec& json_fields(const AudioDevice*) { return kAudioDevice; }

constexpr json::FieldSpec kPermissionStatusFields[] = {
    json::field<&WindowsMicrophonePermissionStatus::supported>("supported", json::required),
    json::field<&WindowsMicrophonePermissionStatus::overall_access>("overall_access", json::required),
    json::field<&WindowsMicrophonePermissionStatus::device_access>("device_access", json::required),
    json::field<&WindowsMicrophonePermissionStatus::app_access>("app_access", json::required),
    json::field<&WindowsMicrophonePermissionStatus::desktop_app_access>("desktop_app_access", json::required),
};
constexpr json::RecordSpec kPermissionStatus{"WindowsMicrophonePermissionStatus", kPermissionStatusFields};
const json::RecordSpec& json_fields(const WindowsMicrophonePermissionStatus*) { return kPermissionStatus; }

constexpr json::FieldSpec kCustomSoundsFields[] = {
    json::field<&CustomSounds::start>("start", json::required),
    json::field<&CustomSounds::stop>("stop", json::required),
};
constexpr json::RecordSpec kCustomSounds{"CustomSounds", kCustomSoundsFields};
const json::RecordSpec& json_fields(const CustomSounds*) { return kCustomSounds; }

}  // namespace murmex::commands

namespace murmex::platform {

// In the order of the enumeration.
constexpr std::string_view kPermissionAccessNames[] = {"allowed", "denied", "unknown"};
constexpr json::EnumSpec kPermissionAccess = json::EnumSpec{kPermissionAccessNames}.of_type("PermissionAccess");
const json::EnumSpec& json_enum_names(PermissionAccess) { return kPermissionAccess; }

}  // namespace murmex::platform
