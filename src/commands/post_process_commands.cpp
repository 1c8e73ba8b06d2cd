// The post-processing settings page's commands: a key and a model per
// provider, the chosen provider, the prompt list and its selection, and the
// advanced page's custom words. Each edit runs in one settings transaction
// and stores nothing when it refuses. This edition never sends text to a
// provider; these only keep the preferences.
#include <string>
#include <vector>

#include "assist/edition.h"
#include "commands/command_groups.h"
#include "settings/post_process_prefs.h"
#include "settings/settings_service.h"

namespace murmex::commands {
namespace {

using bridge::command;
using bridge::Sync;
using settings::AppSettings;

Status edit(const AppHandle& app, const std::function<Status(AppSettings&)>& change) {
  auto stored = settings::try_update_settings(app, change);
  if (!stored) return std::move(stored).take_error();
  return {};
}

// The key goes only into the record, which stores it protected; it is never
// logged, and nothing is announced.
Status change_post_process_api_key_setting(const AppHandle& app, std::string provider_id, std::string api_key) {
  return edit(app, [&](AppSettings& s) { return settings::set_post_process_api_key(s, provider_id, api_key); });
}

Status change_post_process_model_setting(const AppHandle& app, std::string provider_id, std::string model) {
  return edit(app, [&](AppSettings& s) { return settings::set_post_process_model(s, provider_id, model); });
}

Status set_post_process_provider(const AppHandle& app, std::string provider_id) {
  return edit(app, [&](AppSettings& s) { return settings::set_post_process_provider(s, provider_id); });
}

Result<settings::LLMPrompt> add_post_process_prompt(const AppHandle& app, std::string name, std::string prompt) {
  settings::LLMPrompt added;
  auto stored = settings::save_settings(app, [&](AppSettings& s) {
    added = settings::add_post_process_prompt(s, app.clock().wall_now(), std::move(name), std::move(prompt));
  });
  if (!stored) return std::move(stored).take_error();
  return added;
}

Status update_post_process_prompt(const AppHandle& app, std::string id, std::string name, std::string prompt) {
  return edit(app, [&](AppSettings& s) {
    return settings::update_post_process_prompt(s, id, std::move(name), std::move(prompt));
  });
}

Status delete_post_process_prompt(const AppHandle& app, std::string id) {
  return edit(app, [&](AppSettings& s) { return settings::delete_post_process_prompt(s, id); });
}

Status set_post_process_selected_prompt(const AppHandle& app, std::string id) {
  return edit(app, [&](AppSettings& s) { return settings::select_post_process_prompt(s, id); });
}

// Stored exactly as sent: no trimming, filtering or de-duplication.
Status update_custom_words(const AppHandle& app, std::vector<std::string> words) {
  return settings::save_settings(app, [&](AppSettings& s) { s.custom_words = std::move(words); });
}

bool check_apple_intelligence_available() { return assist::kLanguageModelFeatures; }

const bridge::CommandRow kPostProcessRows[] = {
    command<"change_post_process_api_key_setting", Sync, &change_post_process_api_key_setting, "provider_id",
            "api_key">("Stores the API key of provider `providerId` (`post_process_api_keys`), replacing an earlier "
                       "one; the masked key the pages are shown keeps the stored one."),
    command<"change_post_process_model_setting", Sync, &change_post_process_model_setting, "provider_id", "model">(
        "Stores the model name chosen for provider `providerId` (`post_process_models`)."),
    command<"set_post_process_provider", Sync, &set_post_process_provider, "provider_id">(
        "Saves `post_process_provider_id`; an id that no provider has is refused and nothing is saved."),
    command<"add_post_process_prompt", Sync, &add_post_process_prompt, "name", "prompt">(
        "Appends a new prompt to `post_process_prompts` and replies it; its id is \"prompt_\" followed by the "
        "current time in milliseconds since the Unix epoch (UTC), the next free number when that is taken."),
    command<"update_post_process_prompt", Sync, &update_post_process_prompt, "id", "name", "prompt">(
        "Replaces the name and text of the prompt `id`."),
    command<"delete_post_process_prompt", Sync, &delete_post_process_prompt, "id">(
        "Removes the prompt `id`; the last prompt cannot be removed. When it was the selected one, the first "
        "remaining prompt becomes selected."),
    command<"set_post_process_selected_prompt", Sync, &set_post_process_selected_prompt, "id">(
        "Saves `post_process_selected_prompt_id`."),
    command<"update_custom_words", Sync, &update_custom_words, "words">(
        "Replaces `custom_words` with the given list, unchanged."),
    command<"check_apple_intelligence_available", Sync, &check_apple_intelligence_available>(
        "Whether Apple Intelligence can serve as post-processing provider on this device; always false on this "
        "platform."),
};

}  // namespace

std::span<const bridge::CommandRow> post_process_rows() { return kPostProcessRows; }

}  // namespace murmex::commands
