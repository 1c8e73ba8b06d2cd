#include "text/grammar/rule_policy.h"

#include <gtest/gtest.h>

namespace murmex::text {
namespace {

TEST(RulePolicy, LookupIsExactAndLabelsFallBackToTheSplitId) {
  EXPECT_EQ(rule_category("spellcheck"), nullptr);
  ASSERT_NE(rule_category("SpellCheck"), nullptr);
  EXPECT_EQ(rule_category("SpellCheck")->level(WritingMode::ClinicalNote), RuleLevel::Review);
  EXPECT_EQ(rule_category("SpellCheck")->level(WritingMode::Letter), RuleLevel::Auto);
  struct Case {
    const char* rule;
    const char* label;
  };
  const Case cases[] = {
      {"SpellCheck", "Spelling"},
      {"MurmexDoubledRealWord", "Doubled-letter real words (thee, inn, wee…)"},
      {"SomeRuleName", "Some rule name"},
      {"AvoidCurses", "Avoid curses"},
      {"", ""},
      {"lowerStart", "lower start"},
      {"ABC", "A b c"},
      {"XÀb", "X àb"},     // Unicode capitals count
      {"Xİ", "X i\u0307"},  // and may lowercase to two characters
  };
  for (const auto& c : cases) EXPECT_EQ(rule_label_for(c.rule), c.label) << c.rule;
}

TEST(RulePolicy, ClinicalNotesRunOnlyEightRules) {
  std::vector<std::string_view> clinical;
  for (const auto& row : rule_table())
    if (row.clinical_note != RuleLevel::Off) clinical.push_back(row.rule);
  EXPECT_EQ(clinical, (std::vector<std::string_view>{"MurmexDoubledLetter", "MurmexDoubledRealWord", "SpellCheck",
                                                     "Spaces", "CommaFixes", "NoFrenchSpaces", "WrongApostrophe",
                                                     "EllipsisLength"}));
}

TEST(RulePolicy, KindTableCoversEveryKindInOrder) {
  EXPECT_EQ(kind_name(FindingKind::Agreement), "Agreement");
  EXPECT_EQ(kind_name(FindingKind::WordChoice), "WordChoice");
  EXPECT_EQ(kind_name(FindingKind::Repetition), "Repetition");
  EXPECT_EQ(kind_policy(FindingKind::Repetition).level, RuleLevel::Auto);
  EXPECT_EQ(kind_policy(FindingKind::Style).category, SuggestionCategory::Clarity);
  EXPECT_EQ(kind_policy(FindingKind::Style).level, RuleLevel::Review);
}

}  // namespace
}  // namespace murmex::text
