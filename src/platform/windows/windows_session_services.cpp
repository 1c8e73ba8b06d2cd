#include "platform/windows/windows_session_services.h"

#include <utility>

#include <fmt/core.h>

#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

// After windows.h.
#include <dpapi.h>

namespace murmex::platform::windows {
namespace {

DATA_BLOB blob_of(std::string_view bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// What the system handed out, copied and given back.
std::string take_blob(DATA_BLOB& blob) {
  std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return bytes;
}

constexpr std::size_t kMaxSecretSize = 64 * 1024 * 1024;

}  // namespace

DpapiSecrets::DpapiSecrets(std::string identifier) : identifier_(std::move(identifier)) {}

Result<std::string> DpapiSecrets::protect(std::string_view plain) const {
  if (plain.size() > kMaxSecretSize) return make_error("a secret of {} bytes is too large to seal", plain.size());
  DATA_BLOB in = blob_of(plain), entropy = blob_of(identifier_), out{};
  if (!CryptProtectData(&in, L"", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return make_error("cannot seal the secret for this user: {}", system_error_text(GetLastError()));
  return take_blob(out);
}

Result<std::string> DpapiSecrets::unprotect(std::string_view protected_bytes) const {
  if (protected_bytes.size() > kMaxSecretSize) return make_error("the sealed secret is too large");
  DATA_BLOB in = blob_of(protected_bytes), entropy = blob_of(identifier_), out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return make_error("cannot open the sealed secret (sealed for another user, program or machine, or damaged): {}",
                      system_error_text(GetLastError()));
  return take_blob(out);
}

Result<std::vector<std::string>> WindowsLocale::preferred_ui_languages() const {
  // The list can change between the two calls (the user switches language).
  for (int attempt = 0; attempt < 3; ++attempt) {
    ULONG count = 0, size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size))
      return make_error("cannot read the preferred interface languages: {}", system_error_text(GetLastError()));
    std::wstring buffer(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;
      return make_error("cannot read the preferred interface languages: {}", system_error_text(GetLastError()));
    }
    buffer.resize(std::min<std::size_t>(size, buffer.size()));
    std::vector<std::string> languages;
    std::wstring_view rest(buffer);
    while (!rest.empty() && rest.front() != L'\0') {
      const std::size_t end = std::min(rest.find(L'\0'), rest.size());
      languages.push_back(from_wide(rest.substr(0, end)));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return languages;
  }
  return make_error("cannot read the preferred interface languages: the list kept changing");
}

}  // namespace murmex::platform::windows
