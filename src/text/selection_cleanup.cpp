#include "text/selection_cleanup.h"

#include <algorithm>

#include "common/log.h"
#include "common/regex.h"
#include "common/unicode.h"
#include "text/cleanup_prefs.h"
#include "text/edit_distance.h"
#include "text/grammar/doubled_letters.h"
#include "text/grammar/english_document.h"

namespace murmex::text {
namespace {

constexpr const char* kLogTarget = "murmex_app_lib::actions";

std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) unicode::append_utf8(out, c);
  return out;
}

bool is_horizontal_space(char32_t c) { return c != U'\n' && c != U'\r' && unicode::is_white_space(c); }

}  // namespace

std::string apply_fixes(std::string_view text, std::vector<TextSuggestion> fixes) {
  const std::u32string chars = code_points(text);
  std::stable_sort(fixes.begin(), fixes.end(), [](const TextSuggestion& a, const TextSuggestion& b) {
    return a.start < b.start;
  });
  std::u32string out;
  std::size_t copied = 0;
  for (const auto& fix : fixes) {
    if (fix.replacements.empty() || fix.start > fix.end || fix.end > chars.size() || fix.start < copied) continue;
    out.append(chars, copied, fix.start - copied);
    out += code_points(fix.replacements[0]);
    copied = fix.end;
  }
  out.append(chars, copied);
  return utf8_of(out);
}

std::string tidy_spacing_and_capitals(std::string_view input) {
  const std::u32string text = code_points(input);
  // White space of each line becomes single spaces; line breaks stay.
  std::u32string collapsed;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_horizontal_space(text[i])) {
      while (i + 1 < text.size() && is_horizontal_space(text[i + 1])) ++i;
      collapsed += U' ';
    } else {
      collapsed += text[i];
    }
  }
  std::u32string trimmed = code_points(unicode::trim(utf8_of(collapsed)));

  // Links, paths and codes keep their punctuation as written.
  std::vector<bool> in_protected(trimmed.size(), false);
  for (std::size_t i = 0; i < trimmed.size();) {
    if (unicode::is_white_space(trimmed[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < trimmed.size() && !unicode::is_white_space(trimmed[j])) ++j;
    if (grammar::is_protected_token(std::u32string_view(trimmed).substr(i, j - i)))
      std::fill(in_protected.begin() + i, in_protected.begin() + j, true);
    i = j;
  }

  std::u32string spaced;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char32_t c = trimmed[i];
    if (c == U' ' && i + 1 < trimmed.size() &&
        std::u32string_view(U",;:!?.)").find(trimmed[i + 1]) != std::u32string_view::npos) {
      // ".5 mg" and ".hpi" start with a period that belongs to what follows.
      const bool leading_period = trimmed[i + 1] == U'.' && i + 2 < trimmed.size() &&
                                  unicode::is_alphanumeric(trimmed[i + 2]);
      if (!leading_period) continue;
    }
    spaced += c;
    if (std::u32string_view(U",;:!?").find(c) != std::u32string_view::npos && i + 1 < trimmed.size() &&
        unicode::is_alphabetic(trimmed[i + 1]) && !in_protected[i])
      spaced += U' ';
  }

  // A lone "i" is the pronoun ("i.e." is not).
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    if (spaced[i] != U'i') continue;
    const bool before = i == 0 || unicode::is_white_space(spaced[i - 1]) || spaced[i - 1] == U'(' ||
                        spaced[i - 1] == U'"';
    const char32_t next = i + 1 < spaced.size() ? spaced[i + 1] : U' ';
    const bool after = unicode::is_white_space(next) || next == U'\'' || next == U'\u2019' ||
                       std::u32string_view(U",;:!?)\"").find(next) != std::u32string_view::npos ||
                       (next == U'.' && (i + 2 >= spaced.size() || unicode::is_white_space(spaced[i + 2])));
    if (before && after) spaced[i] = U'I';
  }

  // The first letter of the text and of each sentence. Words that carry a
  // capital further in (pH, eGFR) and protected tokens (.hpi, links) keep
  // their case. Last first, so a capital of several characters shifts nothing
  // still to be done.
  const grammar::Document doc = grammar::parse_english(spaced);
  for (auto s = doc.sentence_starts.rbegin(); s != doc.sentence_starts.rend(); ++s) {
    const grammar::Token& token = doc.tokens[*s];
    if (token.kind != grammar::Token::Kind::Word || token.protected_chunk) continue;
    const char32_t first = spaced[token.start];
    if (!unicode::is_lowercase(first)) continue;
    const auto rest = std::u32string_view(spaced).substr(token.start + 1, token.end - token.start - 1);
    if (std::any_of(rest.begin(), rest.end(), [](char32_t c) { return unicode::is_uppercase(c); })) continue;
    spaced.replace(token.start, 1, unicode::char_to_upper(first));
  }
  return utf8_of(spaced);
}

std::string cleanup_selection_text(const settings::AppSettings& settings, std::string_view text,
                                   grammar::GrammarAnalyzer& analyzer) {
  // This edition has no language-model post-processing: the offline pipeline
  // always runs. A failure of the analysis leaves the text as it was.
  try {
    std::vector<TextSuggestion> automatic;
    for (auto& s : analyzer.analyze(text, build_cleanup_prefs(settings)))
      if (s.auto_apply && !s.replacements.empty()) automatic.push_back(std::move(s));
    return tidy_spacing_and_capitals(apply_fixes(text, std::move(automatic)));
  } catch (...) {
    LOG_WARN(kLogTarget, "cleanup_selection: offline cleanup panicked; leaving the text unchanged");
    return std::string(text);
  }
}

}  // namespace murmex::text
