// The Windows services of the user's session that need no window: secrets
// sealed for the current user (DPAPI), the user's interface languages, and
// opening links and files with the programs the user chose for them.
#pragma once

#include <filesystem>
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

// Opens `uri` with the handler registered for its scheme (the shell's open
// verb); anything that is not an absolute URI is refused before the shell
// sees it, so the text can never pass for a file or a program.
Status shell_open_uri(std::string_view uri);
// Opens a file or folder at the absolute `path` with its program (a folder
// in the file manager); a relative path is refused.
Status shell_open_path(const std::filesystem::path& path);

}  // namespace murmex::platform::windows
