// What a transcript goes through between transcription and delivery: Chinese
// script conversion to the variant the user chose, and the language-model
// post-processing step, which yields no text in this edition.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "dictation/services.h"
#include "settings/app_settings.h"

namespace murmex::dictation {

// The conversion configurations: Taiwan-standard Traditional to Simplified
// with Mainland phrasing, and Simplified to Taiwan-standard Traditional.
inline constexpr const char* kToSimplifiedConfig = "tw2sp.json";
inline constexpr const char* kToTraditionalConfig = "s2tw.json";

// Where the conversion data was installed.
std::filesystem::path script_conversion_data_dir();

// Both configurations and their dictionaries load from `data_dir`; the error
// names what is missing and how to get it. For start-up, so a broken install
// is reported once and clearly instead of on the first Chinese dictation.
Status verify_script_conversion_data(const std::filesystem::path& data_dir = script_conversion_data_dir());

// `text` converted with the named configuration of `data_dir`.
Result<std::string> convert_chinese_script(std::string_view config, std::string_view text,
                                           const std::filesystem::path& data_dir = script_conversion_data_dir());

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
                                             const std::filesystem::path& data_dir = script_conversion_data_dir());
ProcessedOutput process_transcription_output(const AppHandle& app, const DictationServices& services,
                                             std::string_view transcript, bool post_process,
                                             const std::filesystem::path& data_dir = script_conversion_data_dir());

}  // namespace murmex::dictation
