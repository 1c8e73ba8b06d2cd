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
      {"  hello   world ,this is i .  ", "Hello world, this is I."},
      {"a,b;c:d!e?f", "A, b; c: d! E? F"},
      {"ok ( yes ) fine", "Ok ( yes) fine"},
      {"one.\ttwo\n\n  three", "One. Two\n\n Three"},
      {"i think i.e. this, i'm sure so do i.", "I think i.e. this, I'm sure so do I."},
      {"take .5 mg and see .hpi now", "Take .5 mg and see .hpi now"},   // a leading period stays put
      {"see http://x.com/?a=1,b then", "See http://x.com/?a=1,b then"},  // links keep their punctuation
      {"pH 7.4. eGFR fine. ßtart", "pH 7.4. eGFR fine. SStart"},        // mixed case kept; full mapping
      {"dr. smith came", "Dr. smith came"},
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

  log::ScopedCapture capture(log::Level::Warn);
  checker->fail_lint("broken");
  EXPECT_EQ(cleanup_selection_text(s, "  left   as is ", analyzer), "  left   as is ");
  EXPECT_EQ(capture->find("cleanup_selection: offline cleanup panicked; leaving the text unchanged").size(), 1u);
}

}  // namespace
}  // namespace murmex::text
