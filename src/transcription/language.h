// Which language reaches an engine: the user's choice mapped onto the model's
// declared languages, then into the form each engine takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engines/native/native_run.h"

namespace murmex::transcription {

// The language to use for a model (never empty unless `selected` is).
std::string resolve_language_for_model(std::string_view selected, std::span<const std::string> supported,
                                       bool supports_detection);

// Language, target and task of a speech-library run, checked against what the
// loaded library model reports.
struct LanguageOptions {
  std::optional<std::string> language;
  std::optional<std::string> target_language;
  engines::native::Task task = engines::native::Task::Transcribe;
  bool operator==(const LanguageOptions&) const = default;
};
LanguageOptions transcribe_cpp_language_options(bool translate, std::string_view resolved,
                                                std::span<const std::string> model_languages, bool model_translates);

// The per-engine forms of the resolved language.
std::string sense_voice_language(std::string_view resolved);
// Canary's source language ("en" for "auto"); the target follows the translate setting.
std::string canary_source_language(std::string_view resolved);
std::optional<std::string> cohere_language(std::string_view resolved);

}  // namespace murmex::transcription
