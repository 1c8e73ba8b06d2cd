#include "settings/post_process.h"

#include <algorithm>

#include "common/json_record.h"
#include "common/log.h"

namespace murmex::settings {
namespace {

constexpr std::string_view kPostProcessLogTarget = "murmex_app_lib::settings";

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

using json::field;
using json::required;

// "allow_base_url_edit", "models_endpoint" and "supports_structured_output"
// default to false, absent and false, also in the array form.
constexpr json::FieldSpec kProviderFields[] = {
    field<&PostProcessProvider::id>("id", required),
    field<&PostProcessProvider::label>("label", required),
    field<&PostProcessProvider::base_url>("base_url", required),
    field<&PostProcessProvider::allow_base_url_edit>("allow_base_url_edit"),
    field<&PostProcessProvider::models_endpoint>("models_endpoint"),
    field<&PostProcessProvider::supports_structured_output>("supports_structured_output"),
};
constexpr json::RecordSpec kProvider{"PostProcessProvider", kProviderFields};

constexpr json::FieldSpec kPromptFields[] = {
    field<&LLMPrompt::id>("id", required),
    field<&LLMPrompt::name>("name", required),
    field<&LLMPrompt::prompt>("prompt", required),
};
constexpr json::RecordSpec kPrompt{"LLMPrompt", kPromptFields};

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

const json::RecordSpec& json_fields(const PostProcessProvider*) { return kProvider; }
const json::RecordSpec& json_fields(const LLMPrompt*) { return kPrompt; }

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
      LOG_DEBUG(kPostProcessLogTarget, "Updating supports_structured_output for provider '{}' from {} to {}", def.id,
                it->supports_structured_output, def.supports_structured_output);
      it->supports_structured_output = def.supports_structured_output;
      changed = true;
    }
    if (api_keys.try_emplace(def.id).second) changed = true;
    if (models.try_emplace(def.id).second) changed = true;
  }
  return changed;
}

}  // namespace murmex::settings
