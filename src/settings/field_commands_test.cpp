#include "settings/field_commands.h"

#include <gtest/gtest.h>

namespace murmex::settings {
namespace {

using Words = std::vector<std::string>;

TEST(WordNormalisation, NormalizeTokenTrimsAsciiPunctuationAndLowercases) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"Next!", "next"},
      {"_next_", "next"},
      {"don't", "don't"},
      {"2nd", "2nd"},
      {"(Next)(Field)", "next)(field"},
      {"...", ""},
      {"", ""},
      {"?!", ""},
      {"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", ""},
      // A blank stops the trimming and stays.
      {"word. ", "word. "},
      {"word .", "word "},
      {" .", " "},
      // Non-ASCII punctuation is not trimmed; non-ASCII letters are lowercased.
      {"\u201cQuote\u201d", "\u201cquote\u201d"},
      {"\u2014Dash\u2014", "\u2014dash\u2014"},
      {"\u00c4RGER", "\u00e4rger"},
      // Capital sigma at the end of a word becomes the final small sigma.
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"\u03a3\u039f\u03a3.", "\u03c3\u03bf\u03c2"},
      // One character may lowercase to several.
      {"\u0130", "i\u0307"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_token(c.input), c.expected);
  }
}

TEST(WordNormalisation, SplitsAtWhiteSpaceAndHyphenMinusOnly) {
  struct Case {
    const char* input;
    Words expected;
  };
  const Case cases[] = {
      {"follow-up", {"follow", "up"}},
      {"follow up", {"follow", "up"}},
      {"Follow - Up", {"follow", "up"}},
      {"next, field.", {"next", "field"}},
      {"a\tb\nc\r\nd\u00a0e", {"a", "b", "c", "d", "e"}},
      {"a\u0085b\u1680c\u2000d\u200ae\u2028f\u2029g\u202fh\u205fi\u3000j\vk\fl",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      // Other dashes and a zero-width space are part of the word.
      {"follow\u2014up", {"follow\u2014up"}},
      {"follow\u2013up", {"follow\u2013up"}},
      {"x\u2212y", {"x\u2212y"}},
      {"a\u200bb", {"a\u200bb"}},
      {"--leading--trailing--", {"leading", "trailing"}},
      {"... -- ?!", {}},
      {"", {}},
      {"  \t ", {}},
      {"Don't-STOP", {"don't", "stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(split_words_and_hyphens(c.input), c.expected);
  }
}

TEST(WordNormalisation, CanonicalPhraseJoinsWordsWithSingleBlanks) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"  Next-Blank! ", "next blank"},
      {"next, field.", "next field"},
      {"(Next)(Field)", "next)(field"},
      {"\tPrevious\u00a0\u00a0FIELD\n", "previous field"},
      {"... -- ?!", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(canonical_phrase(c.input), c.expected);
  }
}

TEST(WordNormalisation, InvalidUtf8NeverEscapesAsBrokenText) {
  // A stray continuation byte is not a separator; it survives as a replacement character.
  const Words words = split_words_and_hyphens("ab\x80 c");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], "ab\uFFFD");
  EXPECT_EQ(words[1], "c");
}

TEST(FieldCommands, DefaultsPerDirectionAreCanonical) {
  EXPECT_EQ(default_field_commands(FieldDirection::Next), (Words{"next field", "next blank"}));
  EXPECT_EQ(default_field_commands(FieldDirection::Previous), (Words{"previous field", "previous blank"}));
  for (auto direction : {FieldDirection::Next, FieldDirection::Previous}) {
    for (const auto& command : default_field_commands(direction)) EXPECT_EQ(canonical_phrase(command), command);
  }
}

}  // namespace
}  // namespace murmex::settings
