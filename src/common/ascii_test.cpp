// ASCII case folding touches the 26 letters only: bytes of other scripts (a
// UTF-8 "É" or "ß"), digits and punctuation next to them stay as they are.
#include "common/ascii.h"

#include <gtest/gtest.h>

namespace murmex::ascii {
namespace {

TEST(Ascii, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(to_lower("Content-Length: 12 \xC3\x89T\xC3\x89 @[`{"), "content-length: 12 \xC3\x89t\xC3\x89 @[`{");
  EXPECT_EQ(to_upper('z'), 'Z');
  EXPECT_EQ(to_upper('{'), '{');
  EXPECT_EQ(to_lower('@'), '@');
  EXPECT_EQ(to_upper("sha-256 \xC3\xA9" "f"), "SHA-256 \xC3\xA9" "F");

  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"TXT", "txt", true},
      {"AbCdEf0123", "aBcDeF0123", true},
      {"txt", "txt ", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII, not folded
      {"[", "{", false},                // 0x5B and 0x7B differ by the case bit but are no letters
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;

  EXPECT_TRUE(is_alnum('7') && is_alnum('q') && !is_alnum('_') && !is_alpha('\xC3'));
}

TEST(Ascii, TrimTakesOnlyTheGivenBytesFromBothEnds) {
  const std::pair<std::string_view, std::string_view> white_space[] = {
      {" \t\n\r\f\vx y\v\f\r\n\t ", "x y"}, {"   ", ""}, {"", ""}, {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}};
  for (const auto& [text, trimmed] : white_space) EXPECT_EQ(trim(text), trimmed);
  EXPECT_EQ(trim(" \tvalue\r\n", " \t"), "value\r\n");
  EXPECT_TRUE(is_space('\v') && !is_space('\0') && !is_space('\xA0'));
}

}  // namespace
}  // namespace murmex::ascii
