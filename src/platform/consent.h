// The Windows privacy switches for microphone access, read from the system's
// consent store in the registry. Other systems have none: every switch reads
// as unknown there.
#pragma once

#include <string_view>

#include "platform/registry.h"

namespace murmex::platform {

enum class PermissionAccess { Allowed, Denied, Unknown };

// The text value "Value" of a consent key: "allow" (any ASCII case) is
// Allowed, "deny" Denied; anything else, a missing key or value, a value that
// is not text, or a failed read is Unknown.
PermissionAccess read_consent_value(const Registry& registry, RegistryRoot root, std::string_view subkey);

struct MicrophoneConsent {
  PermissionAccess device = PermissionAccess::Unknown;       // the machine-wide switch
  PermissionAccess app = PermissionAccess::Unknown;          // the user's switch for apps
  PermissionAccess desktop_app = PermissionAccess::Unknown;  // the user's switch for desktop apps
  bool operator==(const MicrophoneConsent&) const = default;
};

// The three microphone switches of the consent store.
MicrophoneConsent read_microphone_consent(const Registry& registry);

}  // namespace murmex::platform
