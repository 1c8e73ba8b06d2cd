// Reading the stored settings value back into the record: lenient about keys
// (unknown ones ignored, absent ones defaulted), strict about values.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "common/json_read.h"
#include "platform/platform.h"
#include "settings/app_settings.h"

namespace murmex::settings {

// Reads the object form (the stored form) or the positional array form.
// `platform` supplies the interface language for an absent `app_language` and
// unprotects stored API keys. A failure carries the exact error text, and
// log_error() for the log, which never quotes a stored value.
json::ReadResult<AppSettings> app_settings_from_json_value(const nlohmann::json& value,
                                                           const platform::Platform& platform);

}  // namespace murmex::settings
