// Provider API keys outside memory. At rest a protected key is written as
// "murmex-protected:v1:" followed by the Base64 of the platform's protected
// bytes; anything without that prefix is a plain key that an earlier version
// stored, and reads as itself. The pages never see a key: they get a fixed
// mask when one is set and "" when not, and give the mask back to keep it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace murmex::settings {

inline constexpr std::string_view kProtectedKeyPrefix = "murmex-protected:v1:";
inline constexpr std::string_view kApiKeyMask = "********";

bool is_protected_key(std::string_view stored);

// The stored text of a key. Empty stays empty; a protected text kept from the
// store (see unprotect_api_key) is stored again unchanged. When the platform
// cannot protect the key, nothing is stored (empty text) rather than the plain key.
std::string protect_api_key(std::string_view key, const platform::SecretProtection& secrets);

// The key itself from its stored text. A protected text that cannot be
// unprotected (a store copied from another user or machine, or damaged) stays
// as it is, so that no unrelated write of the settings destroys it; it is no
// usable key, and only the user setting a new key replaces it.
std::string unprotect_api_key(std::string_view stored, const platform::SecretProtection& secrets);

// What the pages are shown for a key: the mask when one is set, "" when not.
std::string mask_api_key(std::string_view key);

// The key to keep after a page gave `given` for a provider whose key is
// `current`: the mask means "unchanged", anything else is the new key.
std::string apply_page_api_key(std::string_view current, std::string_view given);

}  // namespace murmex::settings
