#include "common/regex.h"

#include <gtest/gtest.h>

namespace murmex {
namespace {

TEST(Regex, UnicodeWordBoundariesAndWhiteSpace) {
  // Without Unicode properties \b would see Cyrillic letters as non-word characters.
  auto filler = Regex::compile("\\bхм\\b[,.]?", Regex::kCaseless);
  ASSERT_TRUE(filler.ok()) << filler.error();
  EXPECT_EQ(filler->replace_all("Хм, да хмурый хм.", ""), " да хмурый ");
  auto spaces = Regex::compile("\\s{2,}");
  ASSERT_TRUE(spaces.ok());
  EXPECT_EQ(spaces->replace_all("a \u00A0\u2003b\n\nc d", " "), "a b c d");
}

TEST(Regex, FindAllStepsOverEmptyMatchesAndRefusesInvalidText) {
  auto empty = Regex::compile("x*");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->find_all("éxx"),
            (std::vector<Regex::Span>{{0, 0}, {2, 4}, {4, 4}}));
  EXPECT_TRUE(empty->find_all("\xff").empty());
  EXPECT_EQ(empty->replace_all("a\xff", "-"), "a\xff");  // invalid text is left alone
}

TEST(Regex, EscapedLiteralsMatchOnlyThemselves) {
  const char* literals[] = {"a.b", "(x)", "[a-z]", "c++", "\\E\\Q", "$^|?{}", "tab\tand space", "naïve"};
  for (const char* literal : literals) {
    auto regex = Regex::compile(regex_escape(literal));
    ASSERT_TRUE(regex.ok()) << literal << ": " << regex.error();
    const std::string text = std::string("<") + literal + "> axb";
    EXPECT_EQ(regex->find_all(text), (std::vector<Regex::Span>{{1, 1 + std::string(literal).size()}})) << literal;
  }
}

TEST(Regex, CompileErrorsNameTheFault) {
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("offset"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace murmex
