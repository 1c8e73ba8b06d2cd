// One-time upgrades of settings stored by older versions, decided on the
// stored JSON value itself (an absent key marks a record older than the key).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "settings/app_settings.h"

namespace murmex::settings {

// Changes `settings` in place; true when anything changed (the caller then stores it).
bool apply_settings_migrations(AppSettings& settings, const nlohmann::json& stored);

}  // namespace murmex::settings
