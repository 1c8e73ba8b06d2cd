#include "text/grammar/doubled_letters.h"

#include <gtest/gtest.h>

#include "text/edit_distance.h"

namespace murmex::text::grammar {
namespace {

const std::unordered_set<std::string> kDictionary = {
    "running", "runing", "will", "the", "patient", "thee", "and", "thou", "bee", "be", "seen", "sting",
    "allergy", "off", "of", "history", "diabetes", "turn", "light", "wee", "we", "call", "inn", "in",
    "morning", "ass", "as", "needed", "isn't", "boot", "hpi", "to", "a", "thank"};

struct Found {
  std::string original;
  std::string replacement;
  bool real_word;
  bool operator==(const Found&) const = default;
};

std::vector<Found> check(const std::string& text, const std::unordered_set<std::string>& dictionary = kDictionary,
                         const std::unordered_set<std::string>& custom = {}) {
  std::vector<Found> out;
  const auto lookup = [&](std::string_view word) { return dictionary.count(std::string(word)) > 0; };
  for (const auto& f : find_doubled_letters(code_points(text), lookup, custom))
    out.push_back({f.original, f.replacement, f.real_word});
  return out;
}

TEST(DoubledLetters, TypoRuleReducesRunsToTheCheapestKnownWord) {
  struct Case {
    const char* text;
    std::vector<Found> found;
  };
  const Case cases[] = {
      {"runnning", {{"runnning", "running", false}}},   // one letter off beats two
      {"wiill", {{"wiill", "will", false}}},
      {"isnn’t", {{"isnn’t", "isn’t", false}}},         // the typed apostrophe is kept
      {"boott", {{"boott", "boot", false}}},
      {"ee", {}},                                       // fewer than three letters
      {"aabbccddeeff", {}},                             // more than five runs
      {"Wiill", {}},                                    // any capital: left alone
      {"McDonnald", {}},
      {"runnning2", {}},                                // protected tokens
      {"#runnning", {}},
      {"x_wiill", {}},
      {"a/wiill", {}},
      {"@wiill", {}},
      {"www.wiill", {}},
      {"https://wiill", {}},
      {".hpii", {}},
      {"(.hpii)", {}},
      {"i.e.wiill", {}},
      {"the wiill, the runnning.", {{"wiill", "will", false}, {"runnning", "running", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.text), c.found) << c.text;

  // Two different words at the lowest cost: no finding.
  auto both = kDictionary;
  both.insert("bott");
  EXPECT_TRUE(check("boott", both).empty());
}

TEST(DoubledLetters, CustomWordsAreKnownWords) {
  EXPECT_TRUE(check("wiill", kDictionary, {"wiill"}).empty());
  EXPECT_EQ(check("zolpiddem", kDictionary, {"zolpidem"}), (std::vector<Found>{{"zolpiddem", "zolpidem", false}}));
}

TEST(DoubledLetters, SpansAreCodePoints) {
  const auto lookup = [](std::string_view word) { return kDictionary.count(std::string(word)) > 0; };
  const auto found = find_doubled_letters(code_points("é… wiill"), lookup, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 3u);
  EXPECT_EQ(found[0].end, 8u);
}

TEST(DoubledLetters, RealWordRuleNeedsItsContext) {
  struct Case {
    const char* text;
    const char* replacement;  // null: no finding
  };
  const Case cases[] = {
      {"thee patient", "the"},
      {"thank thee", nullptr},
      {"thee and thou", nullptr},
      {"see thee", nullptr},            // nothing follows
      {"Thee patient", nullptr},
      {"will bee seen", "be"},
      {"to bee seen", "be"},
      {"to bee there", nullptr},
      {"a bee sting", nullptr},
      {"bee allergy", nullptr},
      {"history off diabetes", "of"},
      {"turn off the light", nullptr},
      {"history off of", nullptr},
      {"history off", nullptr},
      {"wee will call", "we"},
      {"wee ones", nullptr},
      {"inn the morning", "in"},
      {"the inn the", nullptr},
      {"ass needed", "as"},
      {"the ass needed", nullptr},
      {"to bee. Seen", nullptr},        // punctuation cuts the context
      {"to bee\nseen", nullptr},        // and so does a line break
      {"will\tbee seen", "be"},         // a tab does not
      {"thee 3pm", nullptr},            // a protected next word does not count
  };
  for (const auto& c : cases) {
    const auto found = check(c.text);
    if (c.replacement == nullptr) {
      EXPECT_TRUE(found.empty()) << c.text;
    } else {
      ASSERT_EQ(found.size(), 1u) << c.text;
      EXPECT_EQ(found[0].replacement, c.replacement) << c.text;
      EXPECT_TRUE(found[0].real_word) << c.text;
    }
  }
}

TEST(DoubledLetters, ProtectedTokens) {
  struct Case {
    const char* token;
    bool protected_token;
  };
  const Case cases[] = {
      {"word", false}, {"w0rd", true},  {"a|b", true},     {"x~y", true},      {"HTTP://X", true},
      {"www.", true},  {"www", false},  {".hpi", true},    {"“.hpi", true},    {"..hpi", false},
      {"e.g.", true},  {"p.o", true},   {"a.", false},     {"end.", false},    {"U.S", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected_token(code_points(c.token)), c.protected_token) << c.token;
}

}  // namespace
}  // namespace murmex::text::grammar
