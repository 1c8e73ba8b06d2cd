// The program's policy over suggestion rules: which rules it knows (its own
// two and the grammar checker's), their human labels and reasons, their level
// in each writing mode and their review-card group; and, for the checker's
// other rules in the letter mode, the same by the kind of the finding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brand/writing_mode.h"

namespace murmex::json {
struct EnumSpec;
}

namespace murmex::text {

using brand::WritingMode;

// The review card's two groups.
enum class SuggestionCategory : std::uint8_t {
  Correctness,  // something is wrong: a misspelling, a typo, broken punctuation, a grammar error
  Clarity,      // optional polish: clearer wording, style, expanding shorthand
};
const json::EnumSpec& json_enum_names(SuggestionCategory);

enum class RuleLevel : std::uint8_t {
  Off = 0,     // not run, or its findings not shown, in that mode
  Review = 1,  // shown for review, never applied on its own
  Auto = 2,    // shown; may be applied automatically, subject to the analysis' filters
};

struct RulePolicy {
  std::string_view rule;
  std::string_view label;
  std::string_view reason;
  RuleLevel clinical_note;
  RuleLevel letter;
  SuggestionCategory category;

  RuleLevel level(WritingMode mode) const { return mode == WritingMode::Letter ? letter : clinical_note; }
};

// The kinds of the grammar checker's findings, in their fixed order.
enum class FindingKind : std::uint8_t {
  Agreement,
  BoundaryError,
  Capitalization,
  Eggcorn,
  Enhancement,
  Formatting,
  Grammar,
  Malapropism,
  Miscellaneous,
  Nonstandard,
  Punctuation,
  Readability,
  Redundancy,
  Regionalism,
  Repetition,
  Spelling,
  Style,
  Typo,
  Usage,
  WordChoice,
};
inline constexpr std::size_t kFindingKindCount = 20;
std::string_view kind_name(FindingKind kind);

struct KindPolicy {
  std::string_view reason;
  SuggestionCategory category;
  RuleLevel level;
};

inline constexpr std::string_view kDoubledLetterRule = "MurmexDoubledLetter";
inline constexpr std::string_view kDoubledRealWordRule = "MurmexDoubledRealWord";
inline constexpr std::string_view kSpellCheckRule = "SpellCheck";

// The row of a rule id (exact, case-sensitive), or null.
const RulePolicy* rule_category(std::string_view rule);
const KindPolicy& kind_policy(FindingKind kind);
// The row's label; for an unlisted id, the id split before each capital
// ("AvoidCurses" gives "Avoid curses").
std::string rule_label_for(std::string_view rule);

}  // namespace murmex::text
