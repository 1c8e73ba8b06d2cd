// The Windows services of the user's session that need no window: secrets
// sealed for the current user (DPAPI) and the user's interface languages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/platform.h"

namespace murmex::platform::windows {

// CryptProtectData for the current user, with the application's identifier
// as the extra secret: another program of the same user cannot open what
// this one sealed without knowing it, and a copy taken to another account
// or machine opens nowhere. Never shows a prompt.
class DpapiSecrets final : public SecretProtection {
 public:
  explicit DpapiSecrets(std::string identifier);
  Result<std::string> protect(std::string_view plain) const override;
  Result<std::string> unprotect(std::string_view protected_bytes) const override;

 private:
  std::string identifier_;
};

// GetUserPreferredUILanguages with MUI_LANGUAGE_NAME: "de-DE", "en-US", most
// preferred first.
class WindowsLocale final : public LocaleService {
 public:
  Result<std::vector<std::string>> preferred_ui_languages() const override;
};

}  // namespace murmex::platform::windows
