// The at-rest form of provider API keys in the settings store: a protected key
// is written as "murmex-protected:v1:" followed by the Base64 of the platform's
// protected bytes. Anything without that prefix is a plain key that an earlier
// version stored, and reads as itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace murmex::settings {

inline constexpr std::string_view kProtectedKeyPrefix = "murmex-protected:v1:";

bool is_protected_key(std::string_view stored);

// The stored text of a key. Empty stays empty. When the platform cannot protect
// the key, nothing is stored (empty text) rather than the plain key.
std::string protect_api_key(std::string_view key, const platform::SecretProtection& secrets);

// The key itself from its stored text. A protected text that cannot be
// unprotected (a store copied from another user or machine) reads as no key.
std::string unprotect_api_key(std::string_view stored, const platform::SecretProtection& secrets);

}  // namespace murmex::settings
