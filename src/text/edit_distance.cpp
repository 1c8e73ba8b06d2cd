#include "text/edit_distance.h"

#include <algorithm>
#include <vector>

#include "common/unicode.h"

namespace murmex::text {

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(unicode::next_code_point(text, pos));
  return out;
}

std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) unicode::append_utf8(out, c);
  return out;
}

std::size_t levenshtein_within(std::u32string_view a, std::u32string_view b, std::size_t limit) {
  const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > limit) return limit + 1;
  // One row of counters, one per character of `b`; short words (the usual
  // case, many times per transcript) keep it on the stack.
  std::size_t small[64];
  std::vector<std::size_t> large;
  std::size_t* row = small;
  if (b.size() + 1 > std::size(small)) {
    large.resize(b.size() + 1);
    row = large.data();
  }
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t row_best = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      row_best = std::min(row_best, row[j]);
      diagonal = above;
    }
    // Every later row is at least this row's least value.
    if (row_best > limit) return limit + 1;
  }
  return row[b.size()];
}

std::size_t osa_distance(std::u32string_view a, std::u32string_view b) {
  // Three rows: the transposition looks two rows back.
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> before(width), previous(width), current(width);
  for (std::size_t j = 0; j < width; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j < width; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, before[j - 2] + 1);
      current[j] = best;
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::size_t osa_distance(std::string_view a, std::string_view b) { return osa_distance(code_points(a), code_points(b)); }

std::u32string soundex_code(std::u32string_view word) {
  if (word.empty()) return {};
  auto code = [](char32_t c) -> char32_t {
    switch (c) {
      case U'b': case U'f': case U'p': case U'v': return U'1';
      case U'c': case U'g': case U'j': case U'k': case U'q': case U's': case U'x': case U'z': return U'2';
      case U'd': case U't': return U'3';
      case U'l': return U'4';
      case U'm': case U'n': return U'5';
      case U'r': return U'6';
      case U'h': case U'w': return U'9';
      default: return U'0';
    }
  };
  // The first character stands for itself; as a digit it takes part in the
  // dropping of 9, the merging and the dropping of 0 like any code.
  std::u32string sequence;
  sequence.reserve(word.size());
  if (word[0] != U'9') sequence.push_back(word[0]);
  for (std::size_t i = 1; i < word.size(); ++i) {
    const char32_t c = code(word[i]);
    if (c != U'9') sequence.push_back(c);
  }
  std::u32string out;
  out.reserve(sequence.size());
  char32_t last = 0;
  bool have_last = false;
  for (char32_t c : sequence) {
    if (have_last && c == last) continue;
    last = c;
    have_last = true;
    if (c != U'0') out.push_back(c);
  }
  return out;
}

}  // namespace murmex::text
