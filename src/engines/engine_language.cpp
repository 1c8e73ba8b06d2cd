#include "engines/engine_language.h"

namespace murmex::engines {

bool is_chinese_script(std::string_view tag) { return tag == "zh-Hans" || tag == "zh-Hant"; }

LanguageOptions transcribe_cpp_language_options(bool translate, std::string_view resolved,
                                                std::span<const std::string> model_languages, bool model_translates) {
  std::optional<std::string> candidate;
  if (resolved == "auto") {
  } else if (is_chinese_script(resolved)) {
    candidate = "zh";
  } else {
    candidate = std::string(resolved);
  }
  LanguageOptions options;
  if (candidate) {
    for (const std::string& entry : model_languages) {
      if (entry == *candidate) {
        options.language = std::move(candidate);
        break;
      }
    }
  }
  if (translate && model_translates && options.language != "en") {
    options.task = native::Task::Translate;
    options.target_language = "en";
  }
  return options;
}

std::string sense_voice_language(std::string_view resolved) {
  if (resolved == "zh" || is_chinese_script(resolved)) return "zh";
  for (std::string_view kept : {"en", "ja", "ko", "yue"})
    if (resolved == kept) return std::string(resolved);
  return "auto";
}

std::string canary_source_language(std::string_view resolved) {
  return resolved == "auto" ? "en" : std::string(resolved);
}

std::optional<std::string> cohere_language(std::string_view resolved) {
  if (resolved == "auto") return std::nullopt;
  if (is_chinese_script(resolved)) return "zh";
  return std::string(resolved);
}

}  // namespace murmex::engines
