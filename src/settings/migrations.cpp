#include "settings/migrations.h"

#include <nlohmann/json.hpp>

namespace murmex::settings {
namespace {

bool has_key(const nlohmann::json& stored, const char* key) { return stored.is_object() && stored.contains(key); }

std::uint64_t stored_schema_version(const nlohmann::json& stored) {
  if (!has_key(stored, "settings_schema_version")) return 0;
  const auto& v = stored["settings_schema_version"];
  return v.is_number_unsigned() ? v.get<std::uint64_t>() : 0;
}

}  // namespace

bool apply_settings_migrations(AppSettings& settings, const nlohmann::json& stored) {
  bool changed = false;

  if (!has_key(stored, "onboarding_completed")) {
    settings.onboarding_completed = !settings.selected_model.empty();
    changed = true;
  }

  // A user upgrading from a version without the key is shown this release's notes.
  if (!has_key(stored, "whats_new_last_seen_version")) {
    settings.whats_new_last_seen_version.clear();
    changed = true;
  }

  const auto version = stored_schema_version(stored);
  if (version == 0 && settings.transcribe_gpu_device > 0) {
    settings.transcribe_accelerator = TranscribeAcceleratorSetting::Auto;
    settings.transcribe_gpu_device = -1;
  }
  if (version < 2) {
    settings.update_checks_enabled = true;
    settings.settings_schema_version = kSchemaVersion;
    changed = true;
  }

  // Older versions hid the overlay with the position "none".
  if (!has_key(stored, "overlay_style")) {
    const bool hidden = has_key(stored, "overlay_position") && stored["overlay_position"].is_string() &&
                        stored["overlay_position"].get_ref<const std::string&>() == "none";
    settings.overlay_style = hidden ? OverlayStyle::None : OverlayStyle::Live;
    changed = true;
  }
  return changed;
}

}  // namespace murmex::settings
