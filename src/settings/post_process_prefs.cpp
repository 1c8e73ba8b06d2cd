#include "settings/post_process_prefs.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "settings/secret_form.h"

namespace murmex::settings {
namespace {

Error prompt_not_found(std::string_view id) { return make_error("Prompt with id '{}' not found", id); }

bool has_prompt(const AppSettings& settings, std::string_view id) {
  return std::any_of(settings.post_process_prompts.begin(), settings.post_process_prompts.end(),
                     [&](const LLMPrompt& p) { return p.id == id; });
}

}  // namespace

Status check_post_process_provider(const AppSettings& settings, std::string_view provider_id) {
  for (const auto& provider : settings.post_process_providers) {
    if (provider.id == provider_id) return {};
  }
  return make_error("Provider '{}' not found", provider_id);
}

Status set_post_process_api_key(AppSettings& settings, std::string_view provider_id, std::string_view api_key) {
  if (auto known = check_post_process_provider(settings, provider_id); !known) return known;
  std::string& stored = settings.post_process_api_keys[std::string(provider_id)];
  stored = apply_page_api_key(stored, api_key);
  return {};
}

Status set_post_process_model(AppSettings& settings, std::string_view provider_id, std::string_view model) {
  if (auto known = check_post_process_provider(settings, provider_id); !known) return known;
  settings.post_process_models[std::string(provider_id)] = std::string(model);
  return {};
}

Status set_post_process_provider(AppSettings& settings, std::string_view provider_id) {
  if (auto known = check_post_process_provider(settings, provider_id); !known) return known;
  settings.post_process_provider_id = std::string(provider_id);
  return {};
}

LLMPrompt add_post_process_prompt(AppSettings& settings, std::chrono::system_clock::time_point now,
                                  std::string name, std::string prompt) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Before the epoch there is no "whole milliseconds since" it; such a clock
  // counts from 0.
  std::uint64_t number = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  std::string id = fmt::format("prompt_{}", number);
  while (has_prompt(settings, id)) id = fmt::format("prompt_{}", ++number);
  LLMPrompt added{std::move(id), std::move(name), std::move(prompt)};
  settings.post_process_prompts.push_back(added);
  return added;
}

Status update_post_process_prompt(AppSettings& settings, std::string_view id, std::string name, std::string prompt) {
  for (auto& p : settings.post_process_prompts) {
    if (p.id != id) continue;
    p.name = std::move(name);
    p.prompt = std::move(prompt);
    return {};
  }
  return prompt_not_found(id);
}

Status delete_post_process_prompt(AppSettings& settings, std::string_view id) {
  auto& prompts = settings.post_process_prompts;
  if (prompts.size() < 2) return Error{"Cannot delete the last prompt"};
  const auto removed = std::erase_if(prompts, [&](const LLMPrompt& p) { return p.id == id; });
  if (removed == 0) return prompt_not_found(id);
  auto& selected = settings.post_process_selected_prompt_id;
  if (selected && *selected == id) {
    if (prompts.empty()) {
      selected.reset();
    } else {
      selected = prompts.front().id;
    }
  }
  return {};
}

Status select_post_process_prompt(AppSettings& settings, std::string_view id) {
  if (!has_prompt(settings, id)) return prompt_not_found(id);
  settings.post_process_selected_prompt_id = std::string(id);
  return {};
}

}  // namespace murmex::settings
