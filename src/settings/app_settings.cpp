#include "settings/app_settings.h"

#include <algorithm>

#include "brand/brand.h"
#include "common/build_info.h"
#include "settings/field_commands.h"

namespace murmex::settings {

const char* program_version() { return build_info::version().data(); }

std::string default_app_language(const platform::LocaleService& locale) {
  auto languages = locale.preferred_ui_languages();
  if (!languages) return "en";
  for (auto& language : *languages) {
    if (language.empty()) continue;
    std::replace(language.begin(), language.end(), '_', '-');
    return language;
  }
  return "en";
}

AppSettings get_default_settings(const platform::LocaleService& locale) {
  AppSettings s;
  for (auto& binding : default_bindings()) {
    auto id = binding.id;
    s.bindings.emplace(std::move(id), std::move(binding));
  }
  s.whats_new_last_seen_version = program_version();
  s.post_process_providers = default_post_process_providers();
  s.post_process_api_keys = default_post_process_api_keys();
  s.post_process_models = default_post_process_models();
  s.post_process_prompts = default_post_process_prompts();
  s.app_language = default_app_language(locale);
  s.cleanup_writing_mode = brand::brand().defaults.writing_mode;
  s.field_next_commands = default_field_commands(FieldDirection::Next);
  s.field_previous_commands = default_field_commands(FieldDirection::Previous);
  return s;
}

}  // namespace murmex::settings
