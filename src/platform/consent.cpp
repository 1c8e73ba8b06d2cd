#include "platform/consent.h"

namespace murmex::platform {
namespace {

constexpr std::string_view kMicrophoneConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
constexpr std::string_view kMicrophoneNonPackagedConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged";

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

PermissionAccess read_consent_value(const Registry& registry, RegistryRoot root, std::string_view subkey) {
  auto value = registry.read_value(root, subkey, "Value");
  if (!value.ok() || !value.value() || !value.value()->is_text()) return PermissionAccess::Unknown;
  const std::string& text = value.value()->text;
  if (equals_ascii_case_insensitive(text, "allow")) return PermissionAccess::Allowed;
  if (equals_ascii_case_insensitive(text, "deny")) return PermissionAccess::Denied;
  return PermissionAccess::Unknown;
}

MicrophoneConsent read_microphone_consent(const Registry& registry) {
  return MicrophoneConsent{
      read_consent_value(registry, RegistryRoot::LocalMachine, kMicrophoneConsentKey),
      read_consent_value(registry, RegistryRoot::CurrentUser, kMicrophoneConsentKey),
      read_consent_value(registry, RegistryRoot::CurrentUser, kMicrophoneNonPackagedConsentKey),
  };
}

}  // namespace murmex::platform
