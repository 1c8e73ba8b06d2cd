// The post-processing preferences as the settings pages edit them: a key and
// a model per provider, the chosen provider, and the prompt list with its
// selection. Each edit checks the ids it is given against the record and
// changes nothing when it refuses, so a caller stores the record only on
// success (try_update_settings).
#pragma once

#include <chrono>
#include <string_view>

#include "common/result.h"
#include "settings/app_settings.h"

namespace murmex::settings {

// "Provider '{}' not found" unless some provider of the list has this id
// (a key of the key or model map alone does not count).
Status check_post_process_provider(const AppSettings& settings, std::string_view provider_id);

// The provider's key. The mask the pages are shown for a set key means
// "unchanged" (secret_form.h), so a page that sends it back keeps the key.
Status set_post_process_api_key(AppSettings& settings, std::string_view provider_id, std::string_view api_key);
Status set_post_process_model(AppSettings& settings, std::string_view provider_id, std::string_view model);
Status set_post_process_provider(AppSettings& settings, std::string_view provider_id);

// Appends a prompt, leaving the selection alone. Its id is "prompt_" and the
// milliseconds since the Unix epoch at `now`; when a stored prompt holds that
// id already (two prompts within one millisecond, or a clock set back), the
// next free number is taken, so an id always names one prompt.
LLMPrompt add_post_process_prompt(AppSettings& settings, std::chrono::system_clock::time_point now,
                                  std::string name, std::string prompt);
// The first prompt with this id gets the new name and text.
Status update_post_process_prompt(AppSettings& settings, std::string_view id, std::string name, std::string prompt);
// Removes every prompt with this id; never the last one. A selection of the
// removed prompt moves to the first prompt left.
Status delete_post_process_prompt(AppSettings& settings, std::string_view id);
Status select_post_process_prompt(AppSettings& settings, std::string_view id);

}  // namespace murmex::settings
