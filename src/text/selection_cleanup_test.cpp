#include "text/selection_cleanup.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "settings/app_settings.h"
#include "text/edit_distance.h"
#include "text/testing/scripted_checker.h"
#include "text/testing/word_dictionary.h"

namespace murmex::text {
namespace {

TextSuggestion fix(std::uint64_t start, std::uint64_t end, std::vector<std::string> replacements) {
  TextSuggestion s;
  s.start = start;
  s.end = end;
  s.replacements = std::move(replacements);
  s.auto_apply = true;
  return s;
}

TEST(SelectionCleanup, FixesNeverWriteOverEachOther) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<TextSuggestion> fixes;
    const char* out;
  };
  const Case cases[] = {
      {"applied in text order whatever the list order", "teh cat sat", {fix(8, 11, {"sits"}), fix(0, 3, {"the"})},
       "the cat sits"},
      // "ab" and "bc" overlap: the later one would cut into the text the first already changed.
      {"overlapping fix left out", "abcd", {fix(0, 2, {"X"}), fix(1, 3, {"Y"})}, "Xcd"},
      {"a fix inside another left out", "abcdef", {fix(0, 6, {"Z"}), fix(2, 3, {"Y"})}, "Z"},
      {"touching fixes both apply", "abcd", {fix(0, 2, {"X"}), fix(2, 4, {"Y"})}, "XY"},
      {"an insertion at the end of a fix", "abcd", {fix(0, 2, {"X"}), fix(2, 2, {"-"})}, "X-cd"},
      {"code points, not bytes", "née  vu", {fix(3, 5, {" "})}, "née vu"},
      {"removal and first replacement", "a  b", {fix(1, 2, {""}), fix(3, 4, {"c", "d"})}, "a c"},
      {"out of range and empty ones skipped", "ab", {fix(1, 9, {"x"}), fix(0, 1, {})}, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_fixes(c.text, c.fixes), c.out) << c.name;
}

TEST(SelectionCleanup, SpacingAndCapitals) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"i think so", "I think so"},
      {"hello ,world", "Hello, world"},
      {"wait!what", "Wait! What"},
      {"we met.then left", "We met.then left"},
      {"e.g. the dose", "E.g. The dose"},
      {"3 patients seen. 2 left", "3 Patients seen. 2 Left"},
      {"(i) and i'm", "(I) and I'm"},
      {"it is fine )", "It is fine)"},
      {"a,b;c:d!e?f", "A, b; c: d! E? F"},
      {"so do i.i think", "So do I.i think"},  // "i" glued to a letter after it stays
      {"ok ( yes ) fine", "Ok ( yes) fine"},
      {"take .5 mg", "Take.5 mg"},
      // Lines are trimmed one by one; blank lines between paragraphs stay.
      {"  one\t two  \n\n   three  \n", "One two\n\nThree"},
      {" \n\n first\n", "First"},
      // A carriage return is white space: Windows line ends and lone ones vanish.
      {"one\r\ntwo\r\n\r\nthree\r\n", "One\nTwo\n\nThree"},
      {"one\rtwo", "One two"},
      // A line feed asks for a capital, also inside a sentence.
      {"dose 5 mg\nroute oral", "Dose 5 mg\nRoute oral"},
      // A lone "i" after an opening quote or parenthesis, before a closing one.
      {"he said \u201Ci will\u201D and \u2018i\u2019", "He said \u201CI will\u201D and \u2018I\u2019"},
      {"\"i\" (i)", "\"I\" (I)"},
      {"\u201Cwell, i\u2026\u201D", "\u201CWell, i\u2026\u201D"},  // an ellipsis may not follow it
      {"ßtart. \u00e9t\u00e9", "SStart. \u00c9t\u00e9"},                  // full mapping, any letter
      {"", ""},
      {" \n ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_spacing_and_capitals(c.in), c.out) << c.in;
}

TEST(SelectionCleanup, AppliesOnlyAutomaticFixesOfTheModeInForce) {
  const std::string text = "the  cat sat";
  auto dictionary = std::make_shared<testing::WordDictionary>(testing::WordDictionary{"the"});
  auto checker = std::make_shared<testing::ScriptedChecker>(
      std::vector<testing::ScriptedChecker::Rule>{
          {"Spaces", true, {grammar::Finding{3, 5, FindingKind::Formatting, "m", {grammar::CheckerSuggestion::replace(" ")}}}},
          {"SpellCheck", true, {grammar::Finding{9, 12, FindingKind::Spelling, "m", {grammar::CheckerSuggestion::replace("sit")}}}},
          {"OkToOkay", true, {grammar::Finding{4, 7, FindingKind::Style, "m", {grammar::CheckerSuggestion::replace("dog")}}}}},
      dictionary);
  grammar::GrammarAnalyzer analyzer(checker);
  settings::AppSettings s;
  s.cleanup_writing_mode = WritingMode::ClinicalNote;  // spelling only for review there
  EXPECT_EQ(cleanup_selection_text(s, text, analyzer), "The cat sat");
  s.cleanup_writing_mode = WritingMode::Letter;        // spelling applies, "ok" only for review
  EXPECT_EQ(cleanup_selection_text(s, text, analyzer), "The cat sit");
  s.cleanup_muted_rules = {"SpellCheck"};
  EXPECT_EQ(cleanup_selection_text(s, text, analyzer), "The cat sat");

}

// A failed analysis costs only its fixes: the text is still polished.
TEST(SelectionCleanup, AFailedAnalysisStillPolishes) {
  auto dictionary = std::make_shared<testing::WordDictionary>(testing::WordDictionary{"the"});
  auto checker = std::make_shared<testing::ScriptedChecker>(
      std::vector<testing::ScriptedChecker::Rule>{
          {"Spaces", true, {grammar::Finding{3, 5, FindingKind::Formatting, "m", {grammar::CheckerSuggestion::replace("X")}}}}},
      dictionary);
  grammar::GrammarAnalyzer analyzer(checker);
  checker->fail_lint("broken");
  log::ScopedCapture capture(log::Level::Warn);
  EXPECT_EQ(cleanup_selection_text(settings::AppSettings{}, "  the   list ,i think\r\nok ", analyzer),
            "The list, I think\nOk");
  const auto warnings = capture->find("cleanup_selection: grammar clean-up step failed; text returned unchanged by it");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "murmex_app_lib::murmex::grammar");
}

}  // namespace
}  // namespace murmex::text
