#include "audio/devices.h"

#include "common/json_text.h"
#include "platform/process_launcher.h"

namespace murmex::audio {

namespace {

Result<std::vector<DeviceEntry>> list_devices(const platform::AudioHost& host, platform::DataFlow flow) {
  auto endpoints = host.active_endpoints();
  if (!endpoints.ok()) return std::move(endpoints).take_error();
  std::vector<DeviceEntry> entries;
  for (auto& endpoint : endpoints.value()) {
    if (!endpoint || endpoint->data_flow() != flow) continue;
    auto name = endpoint->name();
    entries.push_back(DeviceEntry{std::to_string(entries.size()), name.ok() ? std::move(name).value() : "Unknown",
                                  std::move(endpoint)});
  }
  return entries;
}

// The list the pages get: the system default first, then every device.
std::vector<AudioDevice> with_default_entry(const std::vector<DeviceEntry>& entries) {
  std::vector<AudioDevice> devices;
  devices.reserve(entries.size() + 1);
  devices.push_back(AudioDevice{"default", "Default", true});
  for (const auto& entry : entries) devices.push_back(AudioDevice{entry.index, entry.name, false});
  return devices;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<DeviceEntry>> list_input_devices(const platform::AudioHost& host) {
  return list_devices(host, platform::DataFlow::Capture);
}

Result<std::vector<DeviceEntry>> list_output_devices(const platform::AudioHost& host) {
  return list_devices(host, platform::DataFlow::Render);
}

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
  auto entries = list_input_devices(*app.platform().audio);
  if (!entries.ok()) return make_error("Failed to list audio devices: {}", entries.error());
  return with_default_entry(entries.value());
}

Result<std::vector<AudioDevice>> get_available_output_devices(const AppHandle& app) {
  auto entries = list_output_devices(*app.platform().audio);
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

PermissionAccess read_consent_value(const platform::Registry& registry, platform::RegistryRoot root,
                                    std::string_view subkey) {
  auto value = registry.read_value(root, subkey, "Value");
  if (!value.ok() || !value.value() || !value.value()->is_text()) return PermissionAccess::Unknown;
  const std::string& text = value.value()->text;
  if (equals_ascii_case_insensitive(text, "allow")) return PermissionAccess::Allowed;
  if (equals_ascii_case_insensitive(text, "deny")) return PermissionAccess::Denied;
  return PermissionAccess::Unknown;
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
  WindowsMicrophonePermissionStatus status;
  using platform::RegistryRoot;
  const auto& registry = *app.platform().registry;
  status.device_access = read_consent_value(registry, RegistryRoot::LocalMachine, kMicrophoneConsentKey);
  status.app_access = read_consent_value(registry, RegistryRoot::CurrentUser, kMicrophoneConsentKey);
  status.desktop_app_access = read_consent_value(registry, RegistryRoot::CurrentUser, kMicrophoneNonPackagedConsentKey);
  status.overall_access = overall_access(status.device_access, status.app_access, status.desktop_app_access);
  return status;
}

Status open_microphone_privacy_settings(const AppHandle& app) {
  // "start" hands the settings URI to its registered handler; the empty
  // argument is the window title "start" expects first. The arguments are
  // fixed, so nothing from outside reaches the command interpreter.
  if (auto opened = app.platform().launcher->spawn_system_program(
          "cmd", {"/C", "start", "", "ms-settings:privacy-microphone"});
      !opened.ok()) {
    return make_error("Failed to open Windows microphone privacy settings: {}", opened.error());
  }
  return {};
}

}  // namespace murmex::audio
