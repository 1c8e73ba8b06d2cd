// Writing the settings record: as the JSON value the store keeps (API keys
// protected) and as compact JSON text for the pages (keys in declaration order,
// API keys masked).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "platform/platform.h"
#include "settings/app_settings.h"

namespace murmex::settings {

// The stored form: an object of 77 members; each non-empty API key protected.
nlohmann::json app_settings_to_json_value(const AppSettings& settings, const platform::SecretProtection& secrets);

// The reply form: compact JSON text, keys in declaration order. Each API key
// is the mask when one is set and "" when not (secret_form.h): keys never
// reach the pages.
std::string app_settings_to_json_text(const AppSettings& settings);

// Outcome of a command that yields the whole record: the reply body, or the
// command's error passed on unchanged.
Result<std::string> serialize_app_settings(const Result<AppSettings>& outcome);

}  // namespace murmex::settings
