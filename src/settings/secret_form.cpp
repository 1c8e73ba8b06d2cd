#include "settings/secret_form.h"

#include <sodium.h>

#include "common/log.h"

namespace murmex::settings {
namespace {
constexpr const char* kSecretFormLogTarget = "murmex_app_lib::settings";
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
}  // namespace

bool is_protected_key(std::string_view stored) { return stored.starts_with(kProtectedKeyPrefix); }

std::string protect_api_key(std::string_view key, const platform::SecretProtection& secrets) {
  if (key.empty()) return {};
  if (is_protected_key(key)) return std::string(key);
  auto bytes = secrets.protect(key);
  if (!bytes) {
    LOG_ERROR(kSecretFormLogTarget, "Could not protect an API key for storage ({}); it is not stored", bytes.error());
    return {};
  }
  std::string encoded(sodium_base64_encoded_len(bytes->size(), kVariant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes->data()),
                    bytes->size(), kVariant);
  encoded.resize(encoded.size() - 1);  // the terminating NUL
  return std::string(kProtectedKeyPrefix) + encoded;
}

std::string unprotect_api_key(std::string_view stored, const platform::SecretProtection& secrets) {
  if (!is_protected_key(stored)) return std::string(stored);
  auto encoded = stored.substr(kProtectedKeyPrefix.size());
  std::string bytes(encoded.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), encoded.data(), encoded.size(),
                        nullptr, &length, nullptr, kVariant) != 0) {
    LOG_WARN(kSecretFormLogTarget, "A stored API key is damaged; it is kept as stored until a new key is set");
    return std::string(stored);
  }
  bytes.resize(length);
  auto key = secrets.unprotect(bytes);
  if (!key) {
    LOG_WARN(kSecretFormLogTarget, "A stored API key cannot be unprotected for this user ({}); it is kept as stored until a new key is set",
             key.error());
    return std::string(stored);
  }
  return std::move(key).value();
}

std::string mask_api_key(std::string_view key) { return key.empty() ? std::string() : std::string(kApiKeyMask); }

std::string apply_page_api_key(std::string_view current, std::string_view given) {
  return std::string(given == kApiKeyMask ? current : given);
}

}  // namespace murmex::settings
