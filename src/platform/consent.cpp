#include "platform/consent.h"

#include "common/ascii.h"

namespace murmex::platform {
namespace {

constexpr std::string_view kMicrophoneConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
constexpr std::string_view kMicrophoneNonPackagedConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged";


}  // namespace

PermissionAccess read_consent_value(const Registry& registry, RegistryRoot root, std::string_view subkey) {
  auto value = registry.read_value(root, subkey, "Value");
  if (!value.ok() || !value.value() || !value.value()->is_text()) return PermissionAccess::Unknown;
  const std::string& text = value.value()->text;
  if (ascii::iequals(text, "allow")) return PermissionAccess::Allowed;
  if (ascii::iequals(text, "deny")) return PermissionAccess::Denied;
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
