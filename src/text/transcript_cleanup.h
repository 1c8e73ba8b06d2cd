// The clean-up every transcript passes through before anything else touches
// it: the user's custom words (fuzzy and phonetic match), filler words,
// stutters and white space.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmex::settings {
struct AppSettings;
}

namespace murmex::text {

// The settings the clean-up reads; the caller reads them fresh.
struct CleanupSettings {
  std::vector<std::string> custom_words;
  double word_correction_threshold = 0.18;
  std::optional<std::vector<std::string>> custom_filler_words;  // none: the built-in list of app_language
  std::string app_language;
};
CleanupSettings cleanup_settings_from(const settings::AppSettings& settings);

std::string clean_transcript_text(std::string text, const settings::AppSettings& settings, bool skip_custom_words);
std::string clean_transcript_text(std::string text, const CleanupSettings& settings, bool skip_custom_words);

// The steps, in the order clean_transcript_text runs them.
std::string correct_custom_words(std::string_view text, const std::vector<std::string>& custom_words,
                                 double threshold);
std::string remove_fillers(std::string_view text, const std::vector<std::string>& fillers);
std::string collapse_stutters(std::string_view text);

// The built-in filler list of an interface language ("pt-BR", "zh_Hant", "auto").
const std::vector<std::string>& builtin_fillers(std::string_view app_language);

// One word reduced to its lowercase letters and digits.
std::string normalize_match_word(std::string_view word);
// The non-alphanumeric runs at both ends of a word (each the whole word when
// it has no letter or digit).
std::pair<std::string_view, std::string_view> split_affix_punctuation(std::string_view word);

}  // namespace murmex::text
