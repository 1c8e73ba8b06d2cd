#include "text/grammar/rule_policy.h"

#include <set>

#include <gtest/gtest.h>

#include "text/grammar/english_checker.h"
#include "text/testing/word_dictionary.h"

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

// Over the rules that really run, the program's two and the checker's own:
// a row whose id no rule has would switch nothing on.
TEST(RulePolicy, ClinicalNotesRunOnlyEightRules) {
  std::vector<std::string> ids = {std::string(kDoubledLetterRule), std::string(kDoubledRealWordRule)};
  for (const auto& [rule, on_by_default] :
       grammar::make_english_rule_set(std::make_shared<testing::WordDictionary>(std::set<std::string>{}))->rules())
    ids.push_back(rule);
  std::set<std::string> clinical;
  for (const auto& id : ids)
    if (const RulePolicy* row = rule_category(id); row && row->clinical_note != RuleLevel::Off) clinical.insert(id);
  EXPECT_EQ(clinical, (std::set<std::string>{"MurmexDoubledLetter", "MurmexDoubledRealWord", "SpellCheck", "Spaces",
                                             "CommaFixes", "NoFrenchSpaces", "WrongApostrophe", "EllipsisLength"}));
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
