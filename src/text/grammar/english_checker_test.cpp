#include "text/grammar/english_checker.h"

#include <gtest/gtest.h>

#include "common/unicode.h"
#include "text/edit_distance.h"
#include "text/grammar/analysis.h"
#include "text/grammar/english_document.h"
#include "text/testing/word_dictionary.h"

namespace murmex::text::grammar {
namespace {

std::shared_ptr<const Dictionary> fixture_dictionary() {
  static const auto dictionary = std::make_shared<testing::WordDictionary>(testing::WordDictionary{
      "the", "patient", "was", "seen", "today", "she", "apple", "pear", "fine", "don't", "it's", "wait", "ok",
      "pain", "radiation", "fever", "for", "days", "then", "team", "health", "care", "diagnosis", "nonsmoker",
      "a", "an", "hour", "unit", "ulcer", "urine", "one", "time", "European", "had", "is", "go", "and",
      "sample", "smoker", "non", "smith", "dr", "words", "with", "ratio", "what", "call", "me", "in", "int", "eh"});
  return dictionary;
}

struct Hit {
  std::string original;
  std::string replacement;  // the first one, with its form applied to the original
  bool operator==(const Hit&) const = default;
};

std::vector<Hit> lint(std::string_view rule, const std::string& text) {
  auto rules = make_english_rule_set(fixture_dictionary());
  const Document doc = parse_english(code_points(text));
  std::vector<Hit> hits;
  for (const auto& group : rules->lint(doc)) {
    if (group.rule != rule) continue;
    for (const auto& f : group.findings) {
      std::string original;
      for (std::size_t i = f.start; i < f.end; ++i) unicode::append_utf8(original, doc.text[i]);
      const auto replacements = suggestion_replacements(f, original);
      hits.push_back({original, replacements.empty() ? "<none>" : replacements[0]});
    }
  }
  return hits;
}

TEST(EnglishChecker, EachRuleOnShortTexts) {
  struct Case {
    const char* rule;
    const char* text;
    std::vector<Hit> hits;
  };
  const Case cases[] = {
      {"SpellCheck", "the pateint was seen", {{"pateint", "patient"}}},
      {"SpellCheck", "The patient was seen today", {}},      // a sentence capital is no misspelling
      {"SpellCheck", "don’t go", {}},                        // typed apostrophes count as plain ones
      {"SpellCheck", "HbA1c 3pm", {}},                       // words with digits are not spelled
      {"SpellCheck", "the zzqx", {{"zzqx", "<none>"}}},
      {"Spaces", "the  patient", {{"  ", " "}}},
      {"Spaces", "  the patient  \nseen\t\tfine", {}},
      {"CommaFixes", "apple ,pear", {{" ,", ", "}}},
      {"CommaFixes", "apple , pear", {{" ,", ","}}},
      {"CommaFixes", "apple,pear", {{",", ", "}}},
      {"CommaFixes", "1,000 and x.com/a,b", {}},
      {"NoFrenchSpaces", "seen today .", {{" .", "."}}},
      {"NoFrenchSpaces", "what ? fine", {{" ?", "?"}}},
      {"NoFrenchSpaces", "see .hpi and wait ...", {}},
      {"WrongApostrophe", "don;t go", {{"don;t", "don't"}}},
      {"WrongApostrophe", "it`s fine", {{"it`s", "it's"}}},
      {"WrongApostrophe", "pear;s and words;t", {}},
      {"EllipsisLength", "wait.. ok", {{"..", "..."}}},
      {"EllipsisLength", "wait.... ok", {{"....", "..."}}},
      {"EllipsisLength", "wait... ok ../path a.", {}},
      {"SentenceCapitalization", "the patient. she was seen", {{"the", "The"}, {"she", "She"}}},
      {"SentenceCapitalization", "Seen by Dr. smith, e.g. the", {}},
      {"SentenceCapitalization", "Fine.\n\nthen iPhone. eGFR ok", {{"then", "Then"}}},
      {"ExpandWith", "pain w/ radiation. W/ fever", {{"w/", "with"}, {"W/", "With"}}},
      {"ExpandWith", "and/w/ x", {}},
      {"ExpandWithout", "pain w/o fever", {{"w/o", "without"}}},
      {"ExpandTimeShorthands", "for 3 hrs then 1 hr and 2 wk", {{"hrs", "hours"}, {"hr", "hour"}, {"wk", "weeks"}}},
      {"ExpandTimeShorthands", "hrs then", {}},
      {"NumericRangeEnDash", "for 3-5 days", {{"-", "–"}}},
      {"NumericRangeEnDash", "2024-01-05 and 555-1234-99 and v1-2", {}},
      {"OkToOkay", "ok, fine. Ok then", {{"ok", "okay"}, {"Ok", "Okay"}}},
      {"OkToOkay", "okay ok.com", {}},
      {"CompoundNouns", "health care team", {{"health care", "healthcare"}}},
      {"MergeWords", "diag nosis today", {{"diag nosis", "diagnosis"}}},
      {"MergeWords", "the patient", {}},
      {"TransposedSpace", "th epatient", {{"th epatient", "the patient"}}},
      {"TransposedSpace", "in teh", {}},  // a misspelling beside a known word, not "int eh"
      {"DisjointPrefixes", "non smoker", {{"non smoker", "nonsmoker"}}},
      {"AnA", "a apple, an unit, a hour", {{"a", "an"}, {"an", "a"}, {"a", "an"}}},
      {"AnA", "an hour, a unit, a urine sample, an ulcer, a one time, a European", {}},
      {"AnA", "A apple", {{"A", "An"}}},
      {"AnA", "a MRI, an CT, a 8, a 11, a 18, an 110", {{"a", "an"}, {"an", "a"}, {"a", "an"}, {"a", "an"},
                                                          {"a", "an"}, {"an", "a"}}},
      {"AnA", "an European, a uninsured", {{"an", "a"}, {"a", "an"}}},
      {"RepeatedWords", "the the patient. The the", {{"the the", "the"}, {"The the", "The"}}},
      {"RepeatedWords", "had had it, the then", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lint(c.rule, c.text), c.hits) << c.rule << ": " << c.text;
}

// Suggests in a fixed order, whatever the word.
class FixedSuggestions final : public Dictionary {
 public:
  bool contains(std::string_view) const override { return false; }
  std::vector<std::string> suggest(std::string_view) const override { return {"abbey", "ably", "abel", "able"}; }
};

TEST(EnglishChecker, SuggestionsAreClosestFirstAndNeverTheWordItself) {
  auto rules = make_english_rule_set(std::make_shared<FixedSuggestions>());
  rules->configure({{"SentenceCapitalization", false}});
  const auto groups = rules->lint(parse_english(code_points("abel")));
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].findings.size(), 1u);
  std::vector<std::string> texts;
  for (const auto& s : groups[0].findings[0].suggestions) texts.push_back(s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"able", "abbey", "ably"}));
}

TEST(EnglishChecker, ConfigurationSwitchesRulesAndUnnamedOnesKeepTheirDefault) {
  auto rules = make_english_rule_set(fixture_dictionary());
  const Document doc = parse_english(code_points("The  the pateint"));
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& g : rules->lint(doc)) out.push_back(g.rule);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"SpellCheck", "Spaces", "RepeatedWords"}));
  rules->configure({{"Spaces", false}, {"NotARule", true}});
  EXPECT_EQ(names(), (std::vector<std::string>{"SpellCheck", "RepeatedWords"}));
  rules->configure({});
  EXPECT_EQ(names(), (std::vector<std::string>{"SpellCheck", "Spaces", "RepeatedWords"}));
}

TEST(EnglishChecker, ParseFindsSentencesAndProtectedChunks) {
  const Document doc = parse_english(code_points("Dr. Smith saw 2.5 mg. Then x.com/a?\n\nnext line e.g. this"));
  std::vector<std::string> starts;
  for (std::size_t t : doc.sentence_starts) starts.push_back(token_utf8(doc, doc.tokens[t]));
  EXPECT_EQ(starts, (std::vector<std::string>{"Dr", "Then", "next"}));
  std::vector<std::string> protected_words;
  for (const auto& token : doc.tokens)
    if (token.protected_chunk && token.kind != Token::Kind::Punctuation) protected_words.push_back(token_utf8(doc, token));
  EXPECT_EQ(protected_words, (std::vector<std::string>{"2.5", "x", "com", "a", "e", "g"}));
}

}  // namespace
}  // namespace murmex::text::grammar
