#include "dictation/confident_fixes.h"

#include <algorithm>
#include <limits>

#include "common/unicode.h"
#include "text/edit_distance.h"

namespace murmex::dictation {

AppliedFixes apply_confident_suggestions(std::string_view text, const std::vector<text::TextSuggestion>& suggestions) {
  std::vector<const text::TextSuggestion*> confident;
  for (const auto& s : suggestions)
    if (s.confident) confident.push_back(&s);
  if (confident.empty()) return {std::string(text), 0};
  std::stable_sort(confident.begin(), confident.end(), [](auto* a, auto* b) { return a->start > b->start; });

  std::u32string chars = text::code_points(text);
  std::uint64_t bound = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t applied = 0;
  for (const auto* fix : confident) {
    if (fix->replacements.empty() || fix->end > chars.size() || fix->start > fix->end || fix->end > bound) continue;
    chars.replace(fix->start, fix->end - fix->start, text::code_points(fix->replacements.front()));
    ++applied;
    bound = fix->start;
  }
  std::string out;
  for (char32_t c : chars) unicode::append_utf8(out, c);
  return {std::move(out), applied};
}

}  // namespace murmex::dictation
