// Language-model post-processing configuration kept in the settings: provider
// and prompt records, their defaults and readers, and the completion pass.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json_read.h"

namespace murmex::json {
struct RecordSpec;
}

namespace murmex::settings {

// This edition sends no text to an outside language model: every request
// that would is refused with this text.
inline constexpr const char* kNoExternalPostProcessing =
    "External AI post-processing is not included in this edition. Text stays on this computer.";

struct PostProcessProvider {
  std::string id;
  std::string label;
  std::string base_url;
  bool allow_base_url_edit = false;
  std::optional<std::string> models_endpoint;
  bool supports_structured_output = false;
  bool operator==(const PostProcessProvider&) const = default;
};

struct LLMPrompt {
  std::string id;
  std::string name;
  std::string prompt;
  bool operator==(const LLMPrompt&) const = default;
};

// The JSON field tables. A provider needs `id`, `label` and `base_url`; a
// prompt all three of its texts.
const json::RecordSpec& json_fields(const PostProcessProvider*);
const json::RecordSpec& json_fields(const LLMPrompt*);

// Provider id -> API key, plain text in memory and protected at rest
// (secret_form.h). An entry may also hold a stored protected text that could
// not be unprotected on this machine; it is kept so that it is stored back
// unchanged, and it is no usable key (is_protected_key tells it apart).
using SecretMap = std::map<std::string, std::string>;
using ModelMap = std::map<std::string, std::string>;

std::vector<PostProcessProvider> default_post_process_providers();
SecretMap default_post_process_api_keys();
ModelMap default_post_process_models();
std::vector<LLMPrompt> default_post_process_prompts();

// Brings a stored provider list and the two maps up to date with the defaults.
// Returns true when it changed anything.
bool ensure_post_process_defaults(std::vector<PostProcessProvider>& providers, SecretMap& api_keys,
                                  ModelMap& models);

}  // namespace murmex::settings
