#include "common/unicode.h"

#include <gtest/gtest.h>

namespace murmex::unicode {
namespace {

// Trimming cuts White_Space characters, ASCII or not, and never cuts into a
// character, well-formed or not.
TEST(Unicode, TrimCutsWhiteSpaceCharactersOnly) {
  struct Case {
    const char* text;
    const char* start_trimmed;
    const char* end_trimmed;
  };
  const Case cases[] = {
      {"", "", ""},
      {"abc", "abc", "abc"},
      {" \t\r\n\v\fabc \t\r\n\v\f", "abc \t\r\n\v\f", " \t\r\n\v\fabc"},
      {"a b", "a b", "a b"},
      {"\xC2\xA0" "abc" "\xC2\xA0", "abc\xC2\xA0", "\xC2\xA0" "abc"},          // no-break space
      {"abc\xE3\x80\x80 \t", "abc\xE3\x80\x80 \t", "abc"},                       // ideographic space, then ASCII
      {"abc \xE2\x80\xA8", "abc \xE2\x80\xA8", "abc"},                           // line separator
      {"\xC3\xA9 ", "\xC3\xA9 ", "\xC3\xA9"},                                    // a letter that is not ASCII
      {"\xC2\x85", "", ""},                                                      // next line
      {" \xC2\xA0 \xE3\x80\x80 ", "", ""},
      {"abc\xFF ", "abc\xFF ", "abc\xFF"},                                       // an ill-formed byte stays
      {"abc\xE3\x80 ", "abc\xE3\x80 ", "abc\xE3\x80"},                           // a cut-off space stays
      {"\xE3\x80\x80\xE3\x80", "\xE3\x80", "\xE3\x80\x80\xE3\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_start(c.text), c.start_trimmed);
    EXPECT_EQ(trim_end(c.text), c.end_trimmed);
    EXPECT_EQ(trim(c.text), trim_end(c.start_trimmed));
  }
}

// A word with any White_Space character in it is refused as a single word; an
// ill-formed byte is not one.
TEST(Unicode, HasWhiteSpaceFindsAnyWhiteSpaceCharacter) {
  EXPECT_FALSE(has_white_space(""));
  EXPECT_FALSE(has_white_space("tylenol"));
  EXPECT_FALSE(has_white_space("abc\xFF\xE3\x80"));
  EXPECT_TRUE(has_white_space("two words"));
  EXPECT_TRUE(has_white_space("tab\there"));
  EXPECT_TRUE(has_white_space("no\xC2\xA0" "break"));
  EXPECT_TRUE(has_white_space("ideographic\xE3\x80\x80"));
}

}  // namespace
}  // namespace murmex::unicode
