// What this edition answers where a language-model feature would run: it is
// built without language-model support, so the probes say no and the
// commands that would do language-model work reply these texts.
#pragma once

#include <string_view>

namespace murmex::assist {

// Whether the edition carries language-model features (local or external).
inline constexpr bool kLanguageModelFeatures = false;

inline constexpr std::string_view kNotInThisEdition = "AI features are not included in this edition.";
inline constexpr std::string_view kNoLocalModelSupport = "This build was compiled without local model support.";
inline constexpr std::string_view kNoExternalPostProcessing =
    "External AI post-processing is not included in this edition. Text stays on this computer.";

}  // namespace murmex::assist
