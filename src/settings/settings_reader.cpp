#include "settings/settings_reader.h"

#include "common/json_record.h"
#include "settings/secret_form.h"

namespace murmex::settings {

json::ReadResult<AppSettings> app_settings_from_json_value(const nlohmann::json& value,
                                                           const platform::Platform& platform) {
  auto read = json::read_value<AppSettings>(value, json::context(platform));
  if (read) {
    for (auto& [provider, key] : read->post_process_api_keys) key = unprotect_api_key(key, *platform.secrets);
  }
  return read;
}

}  // namespace murmex::settings
