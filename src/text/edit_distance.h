// Distances between words for fuzzy matching: Levenshtein and optimal string
// alignment over Unicode code points, and the phonetic code that custom-word
// correction compares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmex::text {

// The text as code points (an invalid byte becomes U+FFFD).
std::u32string code_points(std::string_view text);
// The code points as UTF-8.
std::string utf8_of(std::u32string_view text);

// Insertions, deletions and substitutions, each costing 1, when that is at
// most `limit`; otherwise some value above `limit` (found sooner: the work
// stops once no alignment can stay within it).
std::size_t levenshtein_within(std::u32string_view a, std::u32string_view b, std::size_t limit);
// Levenshtein plus the transposition of two adjacent characters, each costing
// 1, where no substring is edited twice (restricted Damerau-Levenshtein).
std::size_t osa_distance(std::u32string_view a, std::u32string_view b);
std::size_t osa_distance(std::string_view a, std::string_view b);

// The phonetic code of a lowercase alphanumeric word: its first character as
// it stands, then one digit per further character (b f p v 1, c g j k q s x z
// 2, d t 3, l 4, m n 5, r 6, h w dropped, everything else 0); equal
// neighbours merge and every 0 goes. Neither padded nor cut.
std::u32string soundex_code(std::u32string_view word);

}  // namespace murmex::text
