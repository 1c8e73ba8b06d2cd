#include "settings/settings_writer.h"

#include <nlohmann/json.hpp>

#include "common/json_record.h"
#include "settings/secret_form.h"

namespace murmex::settings {

nlohmann::json app_settings_to_json_value(const AppSettings& settings, const platform::SecretProtection& secrets) {
  AppSettings stored = settings;
  for (auto& [provider, key] : stored.post_process_api_keys) key = protect_api_key(key, secrets);
  return json::to_value(stored);
}

std::string app_settings_to_json_text(const AppSettings& settings) {
  AppSettings shown = settings;
  for (auto& [provider, key] : shown.post_process_api_keys) key = mask_api_key(key);
  return json::to_text(shown);
}

Result<std::string> serialize_app_settings(const Result<AppSettings>& outcome) {
  if (!outcome) return Error{outcome.error()};
  return app_settings_to_json_text(*outcome);
}

}  // namespace murmex::settings
