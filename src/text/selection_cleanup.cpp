#include "text/selection_cleanup.h"

#include <algorithm>

#include "common/log.h"
#include "common/unicode.h"
#include "text/cleanup_prefs.h"
#include "text/edit_distance.h"
#include "text/grammar/doubled_letters.h"

namespace murmex::text {
namespace {

constexpr const char* kGrammarLogTarget = "murmex_app_lib::murmex::grammar";

using grammar::is_letter;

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
  using unicode::is_white_space;
  const std::u32string text = code_points(input);

  // Each line trimmed and its white space runs made single spaces; a carriage
  // return is white space, so Windows line ends vanish here.
  std::u32string lines;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find(U'\n', from);
    if (to == std::u32string::npos) to = text.size();
    if (from > 0) lines += U'\n';
    bool pending_space = false;
    for (std::size_t i = from; i < to; ++i) {
      if (is_white_space(text[i])) {
        pending_space = true;
        continue;
      }
      if (pending_space && !lines.empty() && lines.back() != U'\n') lines += U' ';
      pending_space = false;
      lines += text[i];
    }
    from = to + 1;  // a line feed at the very end opens no further line
  }
  const std::u32string trimmed = code_points(unicode::trim(utf8_of(lines)));

  std::u32string spaced;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const bool space_before_mark = trimmed[i] == U' ' && i + 1 < trimmed.size() &&
                                   std::u32string_view(U",;:!?.)").find(trimmed[i + 1]) != std::u32string_view::npos;
    if (!space_before_mark) spaced += trimmed[i];
  }

  std::u32string punctuated;
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    punctuated += spaced[i];
    if (std::u32string_view(U",;:!?").find(spaced[i]) != std::u32string_view::npos && i + 1 < spaced.size() &&
        is_letter(spaced[i + 1]))
      punctuated += U' ';
  }

  constexpr std::u32string_view kBeforeLoneI = U"\"(\u2018\u201C", kAfterLoneI = U"!\"'),.:;?\u2019";
  constexpr auto npos = std::u32string_view::npos;
  std::u32string out;
  bool capital_next = true;
  for (std::size_t i = 0; i < punctuated.size(); ++i) {
    const char32_t x = punctuated[i];
    const bool has_prev = i > 0, has_next = i + 1 < punctuated.size();
    const char32_t p = has_prev ? punctuated[i - 1] : 0, n = has_next ? punctuated[i + 1] : 0;
    const bool lone_i = x == U'i' && (!has_prev || is_white_space(p) || kBeforeLoneI.find(p) != npos) &&
                        (!has_next || is_white_space(n) || kAfterLoneI.find(n) != npos);
    if (lone_i) {
      out += U'I';
      capital_next = false;
      continue;
    }
    if (capital_next && is_letter(x)) {
      out += unicode::char_to_upper(x);
      capital_next = false;
    } else {
      out += x;
    }
    if ((x == U'.' || x == U'!' || x == U'?') && (!has_next || is_white_space(n))) capital_next = true;
    if (x == U'\n') capital_next = true;
  }
  return utf8_of(out);
}

std::string cleanup_selection_text(const settings::AppSettings& settings, std::string_view text,
                                   grammar::GrammarAnalyzer& analyzer) {
  // This edition has no language-model post-processing: the offline pipeline
  // always runs. When the analysis fails, the text goes on to the polishing
  // without its fixes.
  std::string fixed(text);
  if (!unicode::trim(text).empty()) {
    try {
      std::vector<TextSuggestion> automatic;
      for (auto& s : analyzer.analyze(text, build_cleanup_prefs(settings)))
        if (s.auto_apply && !s.replacements.empty()) automatic.push_back(std::move(s));
      fixed = apply_fixes(text, std::move(automatic));
    } catch (...) {
      LOG_WARN(kGrammarLogTarget, "cleanup_selection: grammar clean-up step failed; text returned unchanged by it");
      fixed = std::string(text);
    }
  }
  return tidy_spacing_and_capitals(fixed);
}

}  // namespace murmex::text
