#include "text/grammar/rule_policy.h"

#include <array>

#include "common/json_record.h"
#include "common/unicode.h"

namespace murmex::text {
namespace {

using L = RuleLevel;
using C = SuggestionCategory;
constexpr std::string_view kChartReason = "Spelled out, this reads more clearly outside the chart.";

constexpr std::array<RulePolicy, 25> kRules = {{
    {"MurmexDoubledLetter", "Doubled-letter typos", "A key was probably hit twice.", L::Auto, L::Auto, C::Correctness},
    {"MurmexDoubledRealWord", "Doubled-letter real words (thee, inn, wee…)",
     "A real word, but here it looks like a key was hit twice.", L::Review, L::Review, C::Correctness},
    {"SpellCheck", "Spelling", "Not in the dictionary — probably misspelled.", L::Review, L::Auto, C::Correctness},
    {"Spaces", "Extra spaces", "More than one space between words.", L::Auto, L::Auto, C::Correctness},
    {"CommaFixes", "Comma spacing", "The spacing around this comma looks off.", L::Auto, L::Auto, C::Correctness},
    {"NoFrenchSpaces", "Space before punctuation", "There's a stray space before this punctuation mark.", L::Auto,
     L::Auto, C::Correctness},
    {"WrongApostrophe", "Mistyped apostrophes", "A semicolon or accent was typed where an apostrophe belongs.",
     L::Auto, L::Auto, C::Correctness},
    {"EllipsisLength", "Ellipsis length", "An ellipsis has exactly three dots.", L::Review, L::Review,
     C::Correctness},
    {"SentenceCapitalization", "Sentence capitalization", "Sentences usually start with a capital letter.", L::Off,
     L::Review, C::Correctness},
    {"ExpandWith", "Expand “w/”", kChartReason, L::Off, L::Review, C::Clarity},
    {"ExpandWithout", "Expand “w/o”", kChartReason, L::Off, L::Review, C::Clarity},
    {"ExpandMinimum", "Expand “min”", "Spelled out, this reads more clearly.", L::Off, L::Off, C::Clarity},
    {"ExpandTimeShorthands", "Expand time shorthand", kChartReason, L::Off, L::Review, C::Clarity},
    {"NumericRangeEnDash", "En dash in number ranges", "Number ranges are usually written with an en dash.", L::Off,
     L::Review, C::Clarity},
    {"OkToOkay", "“ok” → “okay”", "“Okay” is the more formal spelling.", L::Off, L::Review, C::Clarity},
    {"CompoundNouns", "Closed compound nouns", "This compound is usually written as one word.", L::Off, L::Review,
     C::Clarity},
    {"LongSentences", "Long sentences", "A very long sentence can be hard to follow.", L::Off, L::Review, C::Clarity},
    {"MergeWords", "Words split by a space", "These look like one word split by a space.", L::Off, L::Review,
     C::Correctness},
    {"TransposedSpace", "Misplaced spaces", "The space between these words looks one character off.", L::Off,
     L::Review, C::Correctness},
    {"DisjointPrefixes", "Detached prefixes", "This prefix is usually joined to the word.", L::Off, L::Review,
     C::Correctness},
    {"AnA", "“a” vs “an”", "Use “an” before a vowel sound and “a” before a consonant sound.", L::Off, L::Auto,
     C::Correctness},
    {"OrthographicConsistency", "Canonical capitalization", "The dictionary capitalizes this word differently.",
     L::Off, L::Off, C::Correctness},
    {"MoreAdjective", "Inflected adjectives", "A shorter form of this adjective exists.", L::Off, L::Off, C::Clarity},
    {"MissingPreposition", "Missing preposition", "A preposition may be missing here.", L::Off, L::Off,
     C::Correctness},
    {"SplitWords", "Missing spaces", "This looks like two words run together.", L::Off, L::Off, C::Correctness},
}};

constexpr std::string_view kGrammarReason = "The grammar here looks off.";
constexpr std::string_view kMixUpReason = "Looks like a sound-alike word mix-up.";
constexpr std::string_view kPolishReason = "Optional: a clearer way to say this.";
constexpr std::string_view kAmericanReason = "Less standard in American English.";
constexpr std::string_view kStandardReason = "A more standard way to say this.";

struct KindRow {
  std::string_view name;
  KindPolicy policy;
};

constexpr std::array<KindRow, kFindingKindCount> kKinds = {{
    {"Agreement", {kGrammarReason, C::Correctness, L::Auto}},
    {"BoundaryError", {"Words look joined or split in the wrong place.", C::Correctness, L::Auto}},
    {"Capitalization", {"The capitalization here looks off.", C::Correctness, L::Auto}},
    {"Eggcorn", {kMixUpReason, C::Correctness, L::Auto}},
    {"Enhancement", {kPolishReason, C::Clarity, L::Review}},
    {"Formatting", {"The spacing or formatting looks off.", C::Correctness, L::Auto}},
    {"Grammar", {kGrammarReason, C::Correctness, L::Auto}},
    {"Malapropism", {kMixUpReason, C::Correctness, L::Auto}},
    {"Miscellaneous", {"Possible issue — worth a second look.", C::Clarity, L::Review}},
    {"Nonstandard", {kAmericanReason, C::Clarity, L::Review}},
    {"Punctuation", {"The punctuation here looks off.", C::Correctness, L::Auto}},
    {"Readability", {kPolishReason, C::Clarity, L::Review}},
    {"Redundancy", {"Says the same thing twice — can be shorter.", C::Clarity, L::Review}},
    {"Regionalism", {kAmericanReason, C::Clarity, L::Review}},
    {"Repetition", {"The same word appears twice in a row.", C::Correctness, L::Auto}},
    {"Spelling", {"Not in the dictionary — probably misspelled.", C::Correctness, L::Auto}},
    {"Style", {kPolishReason, C::Clarity, L::Review}},
    {"Typo", {"Looks like a typing slip.", C::Correctness, L::Auto}},
    {"Usage", {kStandardReason, C::Clarity, L::Review}},
    {"WordChoice", {kStandardReason, C::Clarity, L::Review}},
}};

}  // namespace

namespace {
constexpr std::string_view kCategoryNames[] = {"correctness", "clarity"};
// In the order of the names.
constexpr std::string_view kCategoryDocs[] = {
    "Something is wrong: a misspelling, a typo, broken punctuation, a grammar error.",
    "Optional polish: clearer wording, style, expanded shorthand.",
};
constexpr json::EnumSpec kCategory =
    json::EnumSpec{kCategoryNames}.of_type("SuggestionCategory", "The review card's two groups.", kCategoryDocs);
}  // namespace

const json::EnumSpec& json_enum_names(SuggestionCategory) { return kCategory; }

std::string_view kind_name(FindingKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }

const KindPolicy& kind_policy(FindingKind kind) { return kKinds[static_cast<std::size_t>(kind)].policy; }

const RulePolicy* rule_category(std::string_view rule) {
  for (const auto& row : kRules)
    if (row.rule == rule) return &row;
  return nullptr;
}

std::string rule_label_for(std::string_view rule) {
  if (const RulePolicy* row = rule_category(rule)) return std::string(row->label);
  std::string out;
  std::size_t pos = 0;
  bool first = true;
  while (pos < rule.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::next_code_point(rule, pos);
    if (!first && unicode::is_uppercase(c)) {
      out += ' ';
      for (char32_t lower : unicode::char_to_lower(c)) unicode::append_utf8(out, lower);
    } else {
      out.append(rule.substr(at, pos - at));
    }
    first = false;
  }
  return out;
}

}  // namespace murmex::text
