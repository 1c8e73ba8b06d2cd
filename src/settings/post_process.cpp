#include "settings/post_process.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "common/json_errors.h"
#include "common/json_text.h"
#include "common/log.h"

namespace murmex::settings {
namespace {

constexpr std::string_view kLogTarget = "murmex_app_lib::settings";

constexpr std::string_view kDefaultPrompt =
    "Clean this transcript:\n"
    "1. Fix spelling, capitalization, and punctuation errors\n"
    "2. Convert number words to digits (twenty-five \u2192 25, ten percent \u2192 10%, five dollars \u2192 $5)\n"
    "3. Replace spoken punctuation with symbols (period \u2192 ., comma \u2192 ,, question mark \u2192 ?)\n"
    "4. Remove filler words (um, uh, like as filler)\n"
    "5. Keep the language in the original version (if it was french, keep it in french for example)\n"
    "\n"
    "Preserve exact meaning and word order. Do not paraphrase or reorder content.\n"
    "\n"
    "Return only the cleaned transcript.\n"
    "\n"
    "Transcript:\n"
    "${output}";

PostProcessProvider make_provider(std::string id, std::string label, std::string base_url, bool allow_edit,
                                  bool structured) {
  return PostProcessProvider{std::move(id), std::move(label), std::move(base_url), allow_edit, "/models", structured};
}

Status read_string(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return json::invalid_type_of(value, "a string");
  out = value.get_ref<const std::string&>();
  return {};
}

Status read_bool(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return json::invalid_type_of(value, "a boolean");
  out = value.get<bool>();
  return {};
}

Status read_optional_string(const nlohmann::json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_string()) return json::invalid_type_of(value, "a string");
  out = value.get_ref<const std::string&>();
  return {};
}

// ---- providers -------------------------------------------------------------

constexpr std::array<std::string_view, 6> kProviderFields = {
    "id", "label", "base_url", "allow_base_url_edit", "models_endpoint", "supports_structured_output"};
// "id", "label" and "base_url" have no default; the other three do.
constexpr std::size_t kProviderRequired = 3;

Status read_provider_field(const nlohmann::json& value, std::size_t index, PostProcessProvider& p) {
  switch (index) {
    case 0: return read_string(value, p.id);
    case 1: return read_string(value, p.label);
    case 2: return read_string(value, p.base_url);
    case 3: return read_bool(value, p.allow_base_url_edit);
    case 4: return read_optional_string(value, p.models_endpoint);
    default: return read_bool(value, p.supports_structured_output);
  }
}

Result<PostProcessProvider> provider_from_json(const nlohmann::json& value) {
  PostProcessProvider provider;
  if (value.is_object()) {
    std::array<bool, kProviderFields.size()> seen{};
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < kProviderFields.size(); ++i) {
        if (key != kProviderFields[i]) continue;
        if (auto s = read_provider_field(member, i, provider); !s) return std::move(s).take_error();
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < kProviderRequired; ++i) {
      if (!seen[i]) return json::missing_field(kProviderFields[i]);
    }
    return provider;
  }
  if (value.is_array()) {
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < kProviderFields.size() && i < length; ++i) {
      if (auto s = read_provider_field(value[i], i, provider); !s) return std::move(s).take_error();
    }
    if (length < kProviderRequired) {
      return json::invalid_length(length, "struct PostProcessProvider with 6 elements");
    }
    if (length > kProviderFields.size()) return json::invalid_length(length, "fewer elements in array");
    return provider;
  }
  return json::invalid_type_of(value, "struct PostProcessProvider");
}

// ---- prompts -------------------------------------------------------------------

constexpr std::array<std::string_view, 3> kPromptFields = {"id", "name", "prompt"};

std::string& prompt_field(LLMPrompt& p, std::size_t index) {
  switch (index) {
    case 0: return p.id;
    case 1: return p.name;
    default: return p.prompt;
  }
}

Result<LLMPrompt> prompt_from_json(const nlohmann::json& value) {
  LLMPrompt prompt;
  if (value.is_object()) {
    std::array<bool, kPromptFields.size()> seen{};
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < kPromptFields.size(); ++i) {
        if (key != kPromptFields[i]) continue;
        if (auto s = read_string(member, prompt_field(prompt, i)); !s) return std::move(s).take_error();
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < kPromptFields.size(); ++i) {
      if (!seen[i]) return json::missing_field(kPromptFields[i]);
    }
    return prompt;
  }
  if (value.is_array()) {
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < kPromptFields.size(); ++i) {
      if (i >= length) return json::invalid_length(length, "struct LLMPrompt with 3 elements");
      if (auto s = read_string(value[i], prompt_field(prompt, i)); !s) return std::move(s).take_error();
    }
    if (length > kPromptFields.size()) return json::invalid_length(length, "fewer elements in array");
    return prompt;
  }
  return json::invalid_type_of(value, "struct LLMPrompt");
}

template <typename T>
Result<std::vector<T>> read_list(const nlohmann::json& value, Result<T> (*read_one)(const nlohmann::json&)) {
  if (!value.is_array()) return json::invalid_type_of(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto item = read_one(element);
    if (!item) return std::move(item).take_error();
    out.push_back(std::move(item).value());
  }
  return out;
}

}  // namespace

std::vector<PostProcessProvider> default_post_process_providers() {
  std::vector<PostProcessProvider> out;
  out.reserve(8);
  out.push_back(make_provider("openai", "OpenAI", "https://api.openai.com/v1", false, true));
  out.push_back(make_provider("zai", "Z.AI", "https://api.z.ai/api/paas/v4", false, true));
  out.push_back(make_provider("openrouter", "OpenRouter", "https://openrouter.ai/api/v1", false, true));
  out.push_back(make_provider("anthropic", "Anthropic", "https://api.anthropic.com/v1", false, false));
  out.push_back(make_provider("groq", "Groq", "https://api.groq.com/openai/v1", false, false));
  out.push_back(make_provider("cerebras", "Cerebras", "https://api.cerebras.ai/v1", false, true));
  out.push_back(make_provider("bedrock_mantle", "AWS Bedrock (Mantle)", "https://bedrock-mantle.us-east-1.api.aws/v1",
                              false, true));
  out.push_back(make_provider("custom", "Custom", "http://localhost:11434/v1", true, false));
  return out;
}

SecretMap default_post_process_api_keys() {
  SecretMap keys;
  for (const auto& p : default_post_process_providers()) keys.emplace(p.id, std::string());
  return keys;
}

ModelMap default_post_process_models() {
  ModelMap models;
  for (const auto& p : default_post_process_providers()) models.emplace(p.id, std::string());
  return models;
}

std::vector<LLMPrompt> default_post_process_prompts() {
  return {LLMPrompt{"default_improve_transcriptions", "Improve Transcriptions", std::string(kDefaultPrompt)}};
}

Result<std::vector<PostProcessProvider>> provider_list_from_json_value(const nlohmann::json& value) {
  return read_list<PostProcessProvider>(value, &provider_from_json);
}

Result<std::vector<LLMPrompt>> prompt_list_from_json_value(const nlohmann::json& value) {
  return read_list<LLMPrompt>(value, &prompt_from_json);
}

bool ensure_post_process_defaults(std::vector<PostProcessProvider>& providers, SecretMap& api_keys,
                                  ModelMap& models) {
  bool changed = false;
  for (auto& def : default_post_process_providers()) {
    // Only the first provider with a default's id is brought up to date; a
    // duplicate further down is the user's business.
    auto it = std::find_if(providers.begin(), providers.end(),
                           [&](const PostProcessProvider& p) { return p.id == def.id; });
    if (it == providers.end()) {
      providers.push_back(def);
      changed = true;
    } else if (it->supports_structured_output != def.supports_structured_output) {
      LOG_DEBUG(kLogTarget, "Updating supports_structured_output for provider '{}' from {} to {}", def.id,
                it->supports_structured_output, def.supports_structured_output);
      it->supports_structured_output = def.supports_structured_output;
      changed = true;
    }
    if (api_keys.try_emplace(def.id).second) changed = true;
    if (models.try_emplace(def.id).second) changed = true;
  }
  return changed;
}

void serialize_llm_prompt(std::string& out, const LLMPrompt& prompt) {
  json::ObjectWriter writer(out);
  writer.string("id", prompt.id);
  writer.string("name", prompt.name);
  writer.string("prompt", prompt.prompt);
  writer.finish();
}

}  // namespace murmex::settings
