#include "text/transcript_cleanup.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "common/ascii.h"
#include "common/regex.h"
#include "common/unicode.h"
#include "settings/app_settings.h"
#include "text/edit_distance.h"

namespace murmex::text {
namespace {

constexpr std::size_t kMaxCandidateBytes = 50;

struct CustomWordForm {
  std::string normalized;
  std::u32string chars;
  std::u32string soundex;
  std::size_t index;
};

std::string replace_all_literal(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

CustomWordForm make_form(std::string normalized, std::size_t index) {
  CustomWordForm form;
  form.chars = code_points(normalized);
  form.soundex = soundex_code(form.chars);
  form.normalized = std::move(normalized);
  form.index = index;
  return form;
}

std::vector<CustomWordForm> build_forms(const std::vector<std::string>& custom_words) {
  std::vector<CustomWordForm> forms;
  for (std::size_t i = 0; i < custom_words.size(); ++i) {
    const std::string& word = custom_words[i];
    std::string first = normalize_match_word(word);
    if (word.find('&') != std::string::npos) {
      std::string second = normalize_match_word(replace_all_literal(word, "&", " and "));
      if (!first.empty()) forms.push_back(make_form(first, i));
      if (!second.empty() && second != first) forms.push_back(make_form(std::move(second), i));
    } else if (!first.empty()) {
      forms.push_back(make_form(std::move(first), i));
    }
  }
  return forms;
}

bool all_uppercase_letters(std::string_view word) {
  if (word.empty()) return true;
  std::size_t pos = 0;
  while (pos < word.size()) {
    const char32_t c = unicode::next_code_point(word, pos);
    if (!unicode::is_uppercase(c)) return false;
  }
  return true;
}

std::string cased_custom_word(std::string_view first_word, const std::string& custom_word) {
  if (all_uppercase_letters(first_word)) return unicode::to_upper(custom_word);
  std::size_t pos = 0;
  if (unicode::is_uppercase(unicode::next_code_point(first_word, pos)) && !custom_word.empty()) {
    std::size_t after = 0;
    const char32_t c = unicode::next_code_point(custom_word, after);
    const std::u32string upper = unicode::char_to_upper(c);
    std::string out;
    unicode::append_utf8(out, upper.empty() ? c : upper[0]);
    out.append(custom_word, after);
    return out;
  }
  return custom_word;
}

// Regular expressions are compiled once per filler list and reused until the
// list changes; the list itself is read from the settings on every call.
class FillerPatternCache {
 public:
  std::shared_ptr<const std::vector<Regex>> patterns(const std::vector<std::string>& fillers) {
    std::lock_guard lock(mutex_);
    auto hit = cache_.find(fillers);
    if (hit != cache_.end()) return hit->second;
    auto compiled = std::make_shared<std::vector<Regex>>();
    for (const auto& entry : fillers) {
      // White space around an entry would let it swallow the spaces between
      // two words and join them; a blank entry would match at every word
      // boundary and take the punctuation after it. Neither is a filler.
      const std::string_view word = unicode::trim(entry);
      if (word.empty()) continue;
      auto regex = Regex::compile("\\b" + regex_escape(word) + "\\b[,.]?", Regex::kCaseless);
      if (regex.ok()) compiled->push_back(std::move(*regex));
    }
    // Custom lists are few; keep the cache from growing without bound anyway.
    if (cache_.size() >= 16) cache_.clear();
    cache_.emplace(fillers, compiled);
    return compiled;
  }

 private:
  std::mutex mutex_;
  std::map<std::vector<std::string>, std::shared_ptr<const std::vector<Regex>>> cache_;
};

FillerPatternCache& filler_cache() {
  static FillerPatternCache cache;
  return cache;
}

const Regex& white_space_runs() {
  static const Regex regex = std::move(*Regex::compile("\\s{2,}"));
  return regex;
}

std::string join(const std::vector<std::string_view>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out.append(word);
  }
  return out;
}

bool all_alphabetic(std::string_view word) {
  std::size_t pos = 0;
  while (pos < word.size())
    if (!unicode::is_alphabetic(unicode::next_code_point(word, pos))) return false;
  return true;
}

}  // namespace

CleanupSettings cleanup_settings_from(const settings::AppSettings& settings) {
  return CleanupSettings{settings.custom_words, settings.word_correction_threshold, settings.custom_filler_words,
                         settings.app_language};
}

std::string normalize_match_word(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  std::size_t pos = 0;
  while (pos < word.size()) {
    const char32_t c = unicode::next_code_point(word, pos);
    if (c < 0x80) {
      if (ascii::is_alnum(static_cast<char>(c))) out += ascii::to_lower(static_cast<char>(c));
    } else if (unicode::is_alphanumeric(c)) {
      for (char32_t lower : unicode::char_to_lower(c)) unicode::append_utf8(out, lower);
    }
  }
  return out;
}

std::pair<std::string_view, std::string_view> split_affix_punctuation(std::string_view word) {
  std::size_t pos = 0, first_alnum = std::string_view::npos, end_alnum = 0;
  while (pos < word.size()) {
    const std::size_t at = pos;
    if (unicode::is_alphanumeric(unicode::next_code_point(word, pos))) {
      if (first_alnum == std::string_view::npos) first_alnum = at;
      end_alnum = pos;
    }
  }
  if (first_alnum == std::string_view::npos) return {word, word};
  return {word.substr(0, first_alnum), word.substr(end_alnum)};
}

std::string correct_custom_words(std::string_view text, const std::vector<std::string>& custom_words,
                                 double threshold) {
  const std::vector<CustomWordForm> forms = build_forms(custom_words);
  const std::vector<std::string_view> words = unicode::split_white_space(text);
  std::vector<std::string> normalized(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) normalized[i] = normalize_match_word(words[i]);

  std::string out;
  auto emit = [&](std::string_view piece) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  };
  std::size_t p = 0;
  while (p < words.size()) {
    bool replaced = false;
    for (std::size_t n = 3; n >= 1 && !replaced; --n) {
      if (p + n > words.size()) continue;
      std::string candidate;
      for (std::size_t k = p; k < p + n; ++k) candidate += normalized[k];
      if (candidate.empty() || candidate.size() > kMaxCandidateBytes) continue;
      const std::u32string candidate_chars = code_points(candidate);
      std::u32string candidate_soundex;
      bool soundex_ready = false;
      double best = std::numeric_limits<double>::max();
      const CustomWordForm* best_form = nullptr;
      for (const auto& form : forms) {
        const double a = static_cast<double>(candidate.size());
        const double b = static_cast<double>(form.normalized.size());
        const double m = std::max(a, b);
        if (std::abs(a - b) > std::max(0.25 * m, 2.0)) continue;
        if (!soundex_ready) {
          candidate_soundex = soundex_code(candidate_chars);
          soundex_ready = true;
        }
        const double factor = candidate_soundex == form.soundex ? 0.3 : 1.0;
        // A distance above this cannot beat the threshold or the best so far.
        const std::size_t longest = std::max(candidate_chars.size(), form.chars.size());
        const double bound = std::min(threshold, best) * m / factor;
        const std::size_t limit =
            bound < static_cast<double>(longest) ? static_cast<std::size_t>(std::max(bound, 0.0)) + 1 : longest;
        const std::size_t distance = levenshtein_within(candidate_chars, form.chars, limit);
        if (distance > limit) continue;
        const double score = static_cast<double>(distance) / m * factor;
        if (score < threshold && score < best) {
          best = score;
          best_form = &form;
        }
      }
      if (best_form == nullptr) continue;
      const std::string_view first = words[p], last = words[p + n - 1];
      std::string piece(split_affix_punctuation(first).first);
      piece += cased_custom_word(first, custom_words[best_form->index]);
      piece.append(split_affix_punctuation(last).second);
      emit(piece);
      p += n;
      replaced = true;
    }
    if (!replaced) {
      emit(words[p]);
      ++p;
    }
  }
  return out;
}

std::string remove_fillers(std::string_view text, const std::vector<std::string>& fillers) {
  const auto patterns = filler_cache().patterns(fillers);
  std::string out(text);
  for (const auto& pattern : *patterns) out = pattern.replace_all(out, "");
  return out;
}

std::string collapse_stutters(std::string_view text) {
  const std::vector<std::string_view> words = unicode::split_white_space(text);
  if (words.empty()) return std::string(text);
  std::vector<std::string> lowered(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) lowered[i] = unicode::to_lower(words[i]);
  std::vector<std::string_view> kept;
  kept.reserve(words.size());
  std::size_t i = 0;
  while (i < words.size()) {
    if (!all_alphabetic(lowered[i])) {
      kept.push_back(words[i]);
      ++i;
      continue;
    }
    std::size_t k = 1;
    while (i + k < words.size() && lowered[i + k] == lowered[i]) ++k;
    kept.push_back(words[i]);
    i += k >= 3 ? k : 1;
  }
  return join(kept);
}

const std::vector<std::string>& builtin_fillers(std::string_view app_language) {
  static const std::vector<std::string> kEnglish = {"uh", "um", "uhm", "umm", "uhh", "uhhh", "ah", "hmm",
                                                    "hm", "mmm", "mm",  "mh",  "eh",  "ehh",  "ha"};
  static const std::vector<std::string> kSpanish = {"ehm", "mmm", "hmm", "hm"};
  static const std::vector<std::string> kPortuguese = {"ahm", "hmm", "mmm", "hm"};
  static const std::vector<std::string> kFrench = {"euh", "hmm", "hm", "mmm"};
  static const std::vector<std::string> kGerman = {"äh", "ähm", "hmm", "hm", "mmm"};
  static const std::vector<std::string> kItalianCzech = {"ehm", "hmm", "mmm", "hm"};
  static const std::vector<std::string> kRussianUkrainian = {"хм", "ммм", "hmm", "mmm"};
  static const std::vector<std::string> kPolishTurkishVietnamese = {"hmm", "mmm", "hm"};
  static const std::vector<std::string> kArabicJapaneseKoreanChinese = {"hmm", "mmm"};
  static const std::vector<std::string> kDefault = {"uh", "uhm", "umm", "uhh", "uhhh", "ah",
                                                    "hmm", "hm", "mmm", "mm", "mh", "ehh"};
  static const std::map<std::string_view, const std::vector<std::string>*> kByLanguage = {
      {"en", &kEnglish},       {"es", &kSpanish},      {"pt", &kPortuguese},
      {"fr", &kFrench},        {"de", &kGerman},       {"it", &kItalianCzech},
      {"cs", &kItalianCzech},  {"ru", &kRussianUkrainian}, {"uk", &kRussianUkrainian},
      {"pl", &kPolishTurkishVietnamese}, {"tr", &kPolishTurkishVietnamese}, {"vi", &kPolishTurkishVietnamese},
      {"ar", &kArabicJapaneseKoreanChinese}, {"ja", &kArabicJapaneseKoreanChinese},
      {"ko", &kArabicJapaneseKoreanChinese}, {"zh", &kArabicJapaneseKoreanChinese},
  };
  const std::string_view part = app_language.substr(0, app_language.find_first_of("-_"));
  auto hit = kByLanguage.find(part);
  return hit == kByLanguage.end() ? kDefault : *hit->second;
}

std::string clean_transcript_text(std::string text, const CleanupSettings& settings, bool skip_custom_words) {
  // Everything below works on valid UTF-8; a stray byte becomes U+FFFD.
  if (!unicode::is_valid_utf8(text)) text = unicode::decode_utf8_lossy(text);
  if (!skip_custom_words && !settings.custom_words.empty())
    text = correct_custom_words(text, settings.custom_words, settings.word_correction_threshold);
  text = remove_fillers(text, settings.custom_filler_words ? *settings.custom_filler_words
                                                           : builtin_fillers(settings.app_language));
  text = collapse_stutters(text);
  text = white_space_runs().replace_all(text, " ");
  return std::string(unicode::trim(text));
}

std::string clean_transcript_text(std::string text, const settings::AppSettings& settings, bool skip_custom_words) {
  return clean_transcript_text(std::move(text), cleanup_settings_from(settings), skip_custom_words);
}

}  // namespace murmex::text
