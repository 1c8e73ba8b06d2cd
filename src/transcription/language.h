// Which language reaches an engine: the user's choice mapped onto the model's
// declared languages (the form each engine takes is in engines/engine_language.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engines/engine_language.h"

namespace murmex::transcription {

// The language to use for a model (never empty unless `selected` is).
std::string resolve_language_for_model(std::string_view selected, std::span<const std::string> supported,
                                       bool supports_detection);

// The per-engine forms of the resolved language live with the engines.
using engines::canary_source_language;
using engines::cohere_language;
using engines::LanguageOptions;
using engines::sense_voice_language;
using engines::transcribe_cpp_language_options;

}  // namespace murmex::transcription
