// What a retried transcript goes through before it is stored again: Chinese
// script conversion to the variant the user chose (text/script_conversion.h),
// and the language-model post-processing step, which yields no text in this
// edition.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "dictation/services.h"
#include "settings/app_settings.h"
#include "text/script_conversion.h"

namespace murmex::dictation {

// The language a transcript is in: the selected one, as the model in use
// (loaded, or else selected) resolves it.
std::string effective_language(const DictationServices& services, const settings::AppSettings& settings);

// The language-model step. This edition has none: no text, and nothing is
// read or sent.
std::optional<std::string> post_process_with_llm(const settings::AppSettings& settings, std::string_view text);

struct ProcessedOutput {
  std::string final_text;
  // The final text, when script conversion changed the transcript (and no
  // post-processing was asked for).
  std::optional<std::string> post_processed_text;
  std::optional<std::string> prompt_text;
  bool operator==(const ProcessedOutput&) const = default;
};

// Never fails: every problem is logged and the text passes on unchanged.
// `settings` is the dictation's snapshot; without it the stored settings now.
ProcessedOutput process_transcription_output(const DictationServices& services,
                                             const settings::AppSettings& settings, std::string_view transcript,
                                             bool post_process,
                                             const std::filesystem::path& data_dir = text::script_conversion_data_dir());
ProcessedOutput process_transcription_output(const AppHandle& app, const DictationServices& services,
                                             std::string_view transcript, bool post_process,
                                             const std::filesystem::path& data_dir = text::script_conversion_data_dir());

}  // namespace murmex::dictation
