// The program's own check for a key hit twice: words that become known when a
// doubled letter is reduced ("wiill"), and known words that in their context
// are almost always such a slip ("thee patient", "will bee seen").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace murmex::text::grammar {

struct DoubledFinding {
  std::string original;     // the word as written
  std::string replacement;
  std::uint64_t start = 0;  // code points, end exclusive
  std::uint64_t end = 0;
  bool real_word = false;   // a known word in the wrong place, not a misspelling
  bool operator==(const DoubledFinding&) const = default;
};

// Whether the dictionary holds a word, asked exactly as passed.
using WordLookup = std::function<bool(std::string_view)>;

std::vector<DoubledFinding> find_doubled_letters(std::u32string_view text, const WordLookup& dictionary,
                                                 const std::unordered_set<std::string>& custom_words);

// Whether a white-space-delimited token looks like code, an address, a number,
// a dot-phrase trigger or a dotted abbreviation rather than a plain word.
bool is_protected_token(std::u32string_view token);

// ASCII letters, and Alphabetic code points from U+00AA up.
bool is_letter(char32_t c);
// The straight and the typographic apostrophe.
bool is_apostrophe(char32_t c);

}  // namespace murmex::text::grammar
