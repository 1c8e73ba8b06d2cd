#include "text/edit_distance.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace murmex::text {
namespace {

TEST(EditDistance, LevenshteinAndOsaCountCharactersNotBytes) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t levenshtein;
    std::size_t osa;
  };
  const Case cases[] = {
      {"", "", 0, 0},
      {"", "abc", 3, 3},
      {"tylenol", "tylanol", 1, 1},
      {"kitten", "sitting", 3, 3},
      {"teh", "the", 2, 1},          // a swap of neighbours is one edit for OSA only
      {"ca", "abc", 3, 3},           // OSA never edits a transposed pair again
      {"ärzte", "arzte", 1, 1},      // two bytes, one character
      {"日本語", "日本", 1, 1},
      {"abcdefghij", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijx", 61, 61},
  };
  for (const auto& c : cases) {
    // No distance is above the longer length.
    const std::size_t longest = std::max(code_points(c.a).size(), code_points(c.b).size());
    EXPECT_EQ(levenshtein_within(code_points(c.a), code_points(c.b), longest), c.levenshtein) << c.a << " / " << c.b;
    for (std::size_t limit = 0; limit <= 4; ++limit) {
      const std::size_t within = levenshtein_within(code_points(c.a), code_points(c.b), limit);
      if (c.levenshtein <= limit) {
        EXPECT_EQ(within, c.levenshtein) << c.a << " / " << c.b << " within " << limit;
      } else {
        EXPECT_GT(within, limit) << c.a << " / " << c.b << " within " << limit;
      }
    }
    EXPECT_EQ(osa_distance(c.a, c.b), c.osa) << c.a << " / " << c.b;
    EXPECT_EQ(osa_distance(c.b, c.a), c.osa) << "symmetric: " << c.a << " / " << c.b;
  }
}

// Words go to code points and back for matching; what comes back is the word,
// except that a byte that is not UTF-8 comes back as U+FFFD.
TEST(EditDistance, CodePointsGoBackToTheSameUtf8) {
  const char* const words[] = {"", "abc", "\xC3\xA4rzte", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x99\x82!"};
  for (const char* word : words) EXPECT_EQ(utf8_of(code_points(word)), word);
  EXPECT_EQ(utf8_of(code_points("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

TEST(EditDistance, SoundexKeepsTheFirstCharacterAndIsNeitherPaddedNorCut) {
  struct Case {
    const char* word;
    const char32_t* code;
  };
  const Case cases[] = {
      {"tylenol", U"t454"},     // y e o give 0 and go; l n l stay apart
      {"tylanol", U"t454"},
      {"robert", U"r163"},
      {"ashcraft", U"a2613"},   // h is dropped before merging, so s and c merge
      {"bbb", U"b1"},           // the first character is not a code: it does not merge
      {"1b", U"1"},             // a digit first merges with an equal code after it
      {"11b", U"11"},           // digits after the first code as 0
      {"a", U"a"},
      {"9b", U"1"},             // a first 9 is dropped like h and w
      {"0b", U"1"},             // and a first 0 like a vowel
      {"école", U"é24"},        // anything outside b..z codes as 0
  };
  for (const auto& c : cases) EXPECT_EQ(soundex_code(code_points(c.word)), std::u32string(c.code)) << c.word;
}

}  // namespace
}  // namespace murmex::text
