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

constexpr const char* kTarget = "murmex_app_lib::commands::audio";

// The list the pages get: the system default first, then every device.
std::vector<AudioDevice> with_default_entry(const std::vector<audio::DeviceEntry>& entries) {
  std::vector<AudioDevice> devices;
  devices.reserve(entries.size() + 1);
  devices.push_back(AudioDevice{"default", "Default", true});
  for (const auto& entry : entries) devices.push_back(AudioDevice{entry.index, entry.name, false});
  return devices;
}

}  // namespace

std::string audio_devices_json(const std::vector<AudioDevice>& devices) {
  std::string out = "[";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) out += ',';
    json::ObjectWriter object(out);
    object.string("index", devices[i].index);
    object.string("name", devices[i].name);
    object.boolean("is_default", devices[i].is_default);
    object.finish();
  }
  out += ']';
  return out;
}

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

std::string_view to_name(PermissionAccess access) {
  switch (access) {
    case PermissionAccess::Allowed: return "allowed";
    case PermissionAccess::Denied: return "denied";
    case PermissionAccess::Unknown: return "unknown";
  }
  return "unknown";
}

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

std::string permission_status_json(const WindowsMicrophonePermissionStatus& status) {
  std::string out;
  json::ObjectWriter object(out);
  object.boolean("supported", status.supported);
  object.string("overall_access", to_name(status.overall_access));
  object.string("device_access", to_name(status.device_access));
  object.string("app_access", to_name(status.app_access));
  object.string("desktop_app_access", to_name(status.desktop_app_access));
  object.finish();
  return out;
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
    LOG_WARN(kTarget, "Unknown sound type: {}", sound_type);
    return;
  }
  const auto s = settings::get_settings(app);
  if (auto path = audio::resolve_feedback_sound_path(app, s.sound_theme, kind)) audio::play_sound_file(app, *path);
}

std::string custom_sounds_json(const CustomSounds& sounds) {
  std::string out;
  json::ObjectWriter object(out);
  object.boolean("start", sounds.start);
  object.boolean("stop", sounds.stop);
  object.finish();
  return out;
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

}  // namespace murmex::commands
