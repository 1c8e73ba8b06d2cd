// The form each engine takes the resolved language in (the user's choice
// already mapped onto the model's declared languages by the caller).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engines/native/native_run.h"

namespace murmex::engines {

// Language, target and task of a speech-library run, checked against what the
// loaded library model reports.
struct LanguageOptions {
  std::optional<std::string> language;
  std::optional<std::string> target_language;
  native::Task task = native::Task::Transcribe;
  bool operator==(const LanguageOptions&) const = default;
};
LanguageOptions transcribe_cpp_language_options(bool translate, std::string_view resolved,
                                                std::span<const std::string> model_languages, bool model_translates);

std::string sense_voice_language(std::string_view resolved);
// Canary's source language ("en" for "auto"); the target follows the translate setting.
std::string canary_source_language(std::string_view resolved);
std::optional<std::string> cohere_language(std::string_view resolved);

// "zh-Hans" and "zh-Hant": Chinese with the script the output is converted to.
bool is_chinese_script(std::string_view tag);

}  // namespace murmex::engines
