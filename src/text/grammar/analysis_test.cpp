#include "text/grammar/analysis.h"

#include <gtest/gtest.h>

#include "common/json_record.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "text/edit_distance.h"
#include "text/testing/scripted_checker.h"
#include "text/testing/word_dictionary.h"

namespace murmex::text::grammar {
namespace {

using testing::ScriptedChecker;
using testing::WordDictionary;
using Rule = ScriptedChecker::Rule;

// A finding on the first occurrence of `span` in `text`.
Finding on(const std::string& text, const std::string& span, std::vector<CheckerSuggestion> suggestions,
           FindingKind kind = FindingKind::Spelling) {
  const std::u32string t = code_points(text), s = code_points(span);
  const std::size_t at = t.find(s);
  EXPECT_NE(at, std::u32string::npos) << span;
  return Finding{at, at + s.size(), kind, "message of " + span, std::move(suggestions)};
}

CheckerSuggestion replace(std::string text) { return CheckerSuggestion::replace(std::move(text)); }

CleanupPrefs prefs(WritingMode mode, std::set<std::string> muted = {}) { return CleanupPrefs{std::move(muted), mode}; }

struct Fixture {
  explicit Fixture(std::vector<Rule> rules, std::shared_ptr<const Dictionary> dictionary = nullptr)
      : dictionary(dictionary ? dictionary : std::make_shared<WordDictionary>(WordDictionary{"will", "the"})),
        checker(std::make_shared<ScriptedChecker>(std::move(rules), this->dictionary)),
        analyzer(checker, [this]() { return installed; }) {}

  std::shared_ptr<const Dictionary> dictionary;
  std::shared_ptr<ScriptedChecker> checker;
  std::optional<GrammarEngine> installed;
  GrammarAnalyzer analyzer;
};

std::vector<std::string> rules_of(const std::vector<TextSuggestion>& suggestions) {
  std::vector<std::string> out;
  for (const auto& s : suggestions) out.push_back(s.rule);
  return out;
}

TEST(GrammarAnalysis, WritingModeDecidesWhichRulesRunAndHowTheyAreWorded) {
  const std::string text = "a apple wrod here";
  Fixture f({
      {"SpellCheck", true, {on(text, "wrod", {replace("word")})}},
      {"AnA", true, {on(text, "a", {replace("an")}, FindingKind::Grammar)}},
      {"RepeatedThings", true, {on(text, "here", {replace("there")}, FindingKind::Repetition)}},
      {"QuietRule", false, {on(text, "apple", {replace("pear")}, FindingKind::Style)}},
      {"SplitWords", true, {on(text, "apple", {replace("app le")}, FindingKind::BoundaryError)}},
  });

  const auto clinical = f.analyzer.analyze(text, prefs(WritingMode::ClinicalNote));
  EXPECT_EQ(rules_of(clinical), (std::vector<std::string>{"SpellCheck"}));
  const auto letter = f.analyzer.analyze(text, prefs(WritingMode::Letter));
  EXPECT_EQ(rules_of(letter), (std::vector<std::string>{"AnA", "SpellCheck", "RepeatedThings"}));
  // Listed rules run where their level is not off; unlisted ones only in letters, with the checker's default.
  EXPECT_EQ(f.checker->lints(), (std::vector<std::vector<std::string>>{{"SpellCheck"},
                                                                        {"SpellCheck", "AnA", "RepeatedThings"}}));
  EXPECT_EQ(f.checker->rule_sets_built(), 1u);

  const TextSuggestion& unlisted = letter[2];
  EXPECT_EQ(unlisted.kind, "Repetition");
  EXPECT_EQ(unlisted.rule_label, "Repeated things");
  EXPECT_EQ(unlisted.reason, "The same word appears twice in a row.");
  EXPECT_EQ(unlisted.category, SuggestionCategory::Correctness);
  EXPECT_TRUE(unlisted.auto_apply);
  const TextSuggestion& an = letter[0];
  EXPECT_EQ(an, (TextSuggestion{0, 1, "Grammar", "message of a", "a", {"an"}, "AnA", "“a” vs “an”",
                                SuggestionCategory::Correctness,
                                "Use “an” before a vowel sound and “a” before a consonant sound.", true, true}));
}

TEST(GrammarAnalysis, MutedRulesAreOffAndOnlySurvivingOwnSuggestionsBlockOverlaps) {
  const std::string text = "I wiill go";
  Fixture f({{"SpellCheck", true, {on(text, "wiill", {replace("willl")})}},
             {"Spaces", true, {on(text, " go", {replace("go")}, FindingKind::Formatting)}}});
  // The own doubled-letter suggestion hides the checker's at the same span.
  auto found = f.analyzer.analyze(text, prefs(WritingMode::Letter));
  EXPECT_EQ(rules_of(found), (std::vector<std::string>{"MurmexDoubledLetter", "Spaces"}));
  EXPECT_EQ(found[0].replacements, (std::vector<std::string>{"will"}));
  EXPECT_EQ(found[0].kind, "Typo");
  EXPECT_EQ(found[0].message, "Did you mean “will”?");

  found = f.analyzer.analyze(text, prefs(WritingMode::Letter, {"MurmexDoubledLetter", "NoSuchRule"}));
  EXPECT_EQ(rules_of(found), (std::vector<std::string>{"SpellCheck", "Spaces"}));
  found = f.analyzer.analyze(text, prefs(WritingMode::Letter, {"Spaces"}));
  EXPECT_EQ(rules_of(found), (std::vector<std::string>{"MurmexDoubledLetter"}));
  // A muted rule is switched off in the checker too; the next call starts from the mode's configuration again.
  EXPECT_EQ(f.checker->lints()[2], (std::vector<std::string>{"SpellCheck"}));
  f.analyzer.analyze(text, prefs(WritingMode::Letter));
  EXPECT_EQ(f.checker->lints()[3], (std::vector<std::string>{"SpellCheck", "Spaces"}));
}

TEST(GrammarAnalysis, SpellingSafetyFilter) {
  struct Case {
    const char* text;
    const char* word;
    const char* replacement;
    WritingMode mode;
    bool kept;
    bool confident;
  };
  const auto C = WritingMode::ClinicalNote;
  const auto L = WritingMode::Letter;
  const Case cases[] = {
      {"the ECG was fine", "ECG", "EGG", L, false, false},             // two capitals
      {"the HbA1c rose", "HbA1c", "Hb", L, false, false},               // a digit
      {"start abx today", "abx", "ab", L, false, false},                // clinical abbreviation
      {"seen by Dr today", "Dr", "Dry", L, false, false},               // shorter than three
      {"see #wrod here", "wrod", "word", L, false, false},
      {"mail me@wrod here", "wrod", "word", L, false, false},
      {"open http://x.com/wrod now", "wrod", "word", L, false, false},  // inside a link
      {"take wrod/day", "wrod", "word", L, false, false},
      {"call wrod_x now", "wrod", "word", L, false, false},
      {"then .hpii here", "hpii", "hpi", L, false, false},              // a dot-phrase trigger
      {"we met Jonh today", "Jonh", "John", L, false, false},           // a name mid-sentence
      {"Jonh came", "Jonh", "John", C, true, false},                    // a capital at the start is kept
      {"Fine. Jonh came", "Jonh", "John", L, true, false},
      {"(Jonh came", "Jonh", "John", L, true, false},
      {"Tpyo came", "Tpyo", "Typo", L, true, false},                    // a swap is one edit
      {"Jhn came", "Jhn", "Jean", L, false, false},                        // two edits from a capital
      {"the wrod is", "wrod", "word", C, true, true},
      {"the wrod. is", "wrod", "word", C, true, true},
      {"the wodr is", "wodr", "water", C, false, false},                // far off: dropped in notes
      {"the wodr is", "wodr", "water", L, true, false},                 // kept for letters, not confident
      {"see ab's", "ab's", "abs", L, false, false},                  // the stem "ab" is too short
  };
  for (const auto& c : cases) {
    Fixture f({{"SpellCheck", true, {on(c.text, c.word, {replace(c.replacement)})}}});
    const auto found = f.analyzer.analyze(c.text, prefs(c.mode));
    ASSERT_EQ(found.size(), c.kept ? 1u : 0u) << c.text;
    if (!c.kept) continue;
    EXPECT_EQ(found[0].confident, c.confident) << c.text;
    EXPECT_EQ(found[0].auto_apply, c.mode == WritingMode::Letter && c.confident) << c.text;
  }
}

TEST(GrammarAnalysis, ReplacementsFromEachSuggestionForm) {
  const std::string text = "one two three four five";
  Fixture f(
      {{"Spaces",
        true,
        {on(text, "one",
            {replace("one"), CheckerSuggestion::insert_after(","),
             CheckerSuggestion{CheckerSuggestion::Form::Remove, {}}},
            FindingKind::Formatting),
         on(text, "two", {replace("two")}, FindingKind::Formatting), on(text, "three", {}, FindingKind::Formatting)}},
       {"SpellCheck",
        true,
        {on(text, "four", {replace("four's"), replace("fours")}), on(text, "five", {replace("five's")})}}});
  const auto found = f.analyzer.analyze(text, prefs(WritingMode::Letter));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].replacements, (std::vector<std::string>{"one,", ""}));
  EXPECT_EQ(found[1].original, "four");
  EXPECT_EQ(found[1].replacements, (std::vector<std::string>{"fours"}));
}

TEST(GrammarAnalysis, OverlapsKeepTheEarlierThenTheShorterAndOwnRulesFirst) {
  const std::string text = "aaa bbb ccc ddd";
  Fixture f({{"Spaces", true,
              {on(text, "bbb ccc", {replace("x")}, FindingKind::Formatting),
               on(text, "aaa bbb", {replace("y")}, FindingKind::Formatting),
               on(text, "ccc ddd", {replace("z")}, FindingKind::Formatting),
               on(text, "ddd", {replace("w")}, FindingKind::Formatting)}},
             {"CommaFixes", true,
              {on(text, "aaa", {replace("v")}, FindingKind::Punctuation),
               on(text, "ddd", {replace("u")}, FindingKind::Punctuation)}}});
  const auto found = f.analyzer.analyze(text, prefs(WritingMode::ClinicalNote));
  std::vector<std::string> kept;
  for (const auto& s : found) kept.push_back(s.original + "->" + s.replacements[0]);
  // aaa (shorter at start 0) wins over "aaa bbb"; "bbb ccc" starts inside nothing kept; the
  // identical "ddd" spans keep the first.
  EXPECT_EQ(kept, (std::vector<std::string>{"aaa->v", "bbb ccc->x", "ddd->w"}));
}

TEST(GrammarAnalysis, JargonAndRealWordsAreNeverConfident) {
  const std::string text = "history off metaprolol and thee patient";
  auto dictionary = std::make_shared<WordDictionary>(
      WordDictionary{"history", "off", "of", "and", "thee", "the", "patient", "metoprolol"});
  Fixture f({{"SpellCheck", true, {on(text, "metaprolol", {replace("metoprolol")})}}}, dictionary);
  f.installed = GrammarEngine{dictionary, std::make_shared<std::unordered_set<std::string>>(
                                              std::unordered_set<std::string>{"metoprolol"}),
                              std::make_shared<std::unordered_set<std::string>>(), 7};
  const auto found = f.analyzer.analyze(text, prefs(WritingMode::Letter));
  ASSERT_EQ(rules_of(found), (std::vector<std::string>{"MurmexDoubledRealWord", "SpellCheck", "MurmexDoubledRealWord"}));
  for (const auto& s : found) {
    EXPECT_FALSE(s.confident) << s.original;
    EXPECT_FALSE(s.auto_apply) << s.original;
  }
  EXPECT_EQ(found[0].replacements, (std::vector<std::string>{"of"}));
  EXPECT_EQ(found[2].replacements, (std::vector<std::string>{"the"}));
}

TEST(GrammarAnalysis, CustomWordsAreNeverFlagged) {
  const std::string text = "gave Zolpidemm and wrod";
  auto custom = std::make_shared<std::unordered_set<std::string>>(std::unordered_set<std::string>{"zolpidemm"});
  Fixture f({{"SpellCheck", true,
              {on(text, "Zolpidemm", {replace("Zolpidem")}), on(text, "wrod", {replace("word")})}}});
  f.installed = GrammarEngine{f.dictionary, std::make_shared<std::unordered_set<std::string>>(), custom, 3};
  const auto found = f.analyzer.analyze(text, prefs(WritingMode::Letter));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].original, "wrod");
}

TEST(GrammarAnalysis, FindingsOutsideTheTextAreSkipped) {
  Fixture f({{"Spaces", true,
              {Finding{2, 1, FindingKind::Formatting, "backwards", {replace("x")}},
               Finding{3, 99, FindingKind::Formatting, "too long", {replace("x")}},
               Finding{0, 3, FindingKind::Formatting, "fine", {replace("x")}}}}});
  const auto found = f.analyzer.analyze("abcdef", prefs(WritingMode::ClinicalNote));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "fine");
}

TEST(GrammarAnalysis, NewEngineRebuildsTheRuleSetOverItsDictionary) {
  Fixture f({{"Spaces", true, {}}});
  f.analyzer.analyze("text", prefs(WritingMode::ClinicalNote));
  f.analyzer.analyze("text", prefs(WritingMode::Letter));
  EXPECT_EQ(f.checker->rule_sets_built(), 1u);
  EXPECT_EQ(f.checker->last_dictionary(), f.dictionary);  // the built-in engine: the curated dictionary

  auto packs = std::make_shared<WordDictionary>(WordDictionary{"metoprolol"});
  auto none = std::make_shared<std::unordered_set<std::string>>();
  f.installed = GrammarEngine{packs, none, none, 5};
  f.analyzer.analyze("text", prefs(WritingMode::ClinicalNote));
  EXPECT_EQ(f.checker->rule_sets_built(), 2u);
  EXPECT_EQ(f.checker->last_dictionary(), packs);
  f.analyzer.analyze("text", prefs(WritingMode::ClinicalNote));
  EXPECT_EQ(f.checker->rule_sets_built(), 2u);
}

TEST(GrammarAnalysis, CheckerFailureIsAnErrorAndTheRuleSetIsBuiltAgain) {
  Fixture f({{"Spaces", true, {}}});
  log::ScopedCapture capture(log::Level::Warn);
  f.checker->fail_lint("boom");
  const auto failed = f.analyzer.analyze_blocking("some text", prefs(WritingMode::ClinicalNote));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "The offline checker hit an internal error.");
  const auto logged = capture->find("grammar::analyze panicked");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].target, "murmex_app_lib::murmex::grammar");
  EXPECT_EQ(logged[0].level, log::Level::Warn);

  f.checker->stop_failing();
  EXPECT_TRUE(f.analyzer.analyze_blocking("some text", prefs(WritingMode::ClinicalNote)).ok());
  EXPECT_EQ(f.checker->rule_sets_built(), 2u);
}

TEST(GrammarAnalysis, BlankTextTouchesNothing) {
  Fixture f({{"Spaces", true, {}}});
  for (const char* text : {"", "   ", "\n\t\u2003"}) {
    const auto found = f.analyzer.analyze_blocking(text, prefs(WritingMode::Letter));
    ASSERT_TRUE(found.ok());
    EXPECT_TRUE(found->empty());
  }
  EXPECT_EQ(f.checker->rule_sets_built(), 0u);
}

TEST(GrammarAnalysis, Helpers) {
  const std::unordered_set<std::string> jargon = {"metoprolol", "bid"};
  EXPECT_FALSE(is_medical_jargon("metoprolol", "x", {}));
  EXPECT_TRUE(is_medical_jargon("", "Metoprolol", jargon));
  EXPECT_FALSE(is_medical_jargon("", "other", jargon));
  EXPECT_TRUE(is_medical_jargon("METOPROLOL", "x", jargon));
  EXPECT_TRUE(is_medical_jargon("25mg-metoprolol,", "x", jargon));  // a run of letters and digits
  EXPECT_FALSE(is_medical_jargon("bidding", "x", jargon));

  struct Start {
    const char* text;
    std::size_t at;
    bool start;
  };
  const Start starts[] = {{"Word", 0, true},      {"a. Word", 3, true},  {"a: Word", 3, true},
                          {"a\nWord", 2, true},   {"(“Word", 2, true},   {"a (“Word", 4, false},
                          {"a, Word", 3, false},  {". - *Word", 5, true}, {"and Word", 4, false}};
  for (const auto& s : starts) EXPECT_EQ(is_sentence_start(code_points(s.text), s.at), s.start) << s.text;
}

TEST(GrammarAnalysis, SuggestionsAsJson) {
  const std::vector<TextSuggestion> list = {
      {3, 8, "Typo", "Did you mean “will”?", "wi\"ll", {"will", ""}, "MurmexDoubledLetter", "Doubled-letter typos",
       SuggestionCategory::Clarity, "r", true, false}};
  EXPECT_EQ(json::to_text<std::vector<TextSuggestion>>(list),
            "[{\"start\":3,\"end\":8,\"kind\":\"Typo\",\"message\":\"Did you mean “will”?\",\"original\":\"wi\\\"ll\","
            "\"replacements\":[\"will\",\"\"],\"rule\":\"MurmexDoubledLetter\",\"rule_label\":\"Doubled-letter typos\","
            "\"category\":\"clarity\",\"reason\":\"r\",\"auto_apply\":true,\"confident\":false}]");
  EXPECT_EQ(json::to_text<std::vector<TextSuggestion>>({}), "[]");
}

}  // namespace
}  // namespace murmex::text::grammar
