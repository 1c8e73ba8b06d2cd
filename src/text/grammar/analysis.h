// Grammar analysis of text the user selected for clean-up or review: our own
// doubled-letter pass and the grammar checker's rules, filtered by the writing
// mode, the muted rules and a safety filter for clinical spelling, into
// non-overlapping suggestions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/json_record.h"
#include "common/result.h"
#include "text/grammar/checker.h"
#include "text/grammar/doubled_letters.h"
#include "text/grammar/rule_policy.h"

namespace murmex {
class Clock;
}

namespace murmex::text {

// What a caller of the analysis brings from the settings.
struct CleanupPrefs {
  std::set<std::string> muted;  // rule ids exactly as stored
  WritingMode mode = WritingMode::ClinicalNote;
};

// One reviewable issue.
struct TextSuggestion {
  std::uint64_t start = 0;  // code points, end exclusive
  std::uint64_t end = 0;
  std::string kind;
  std::string message;
  std::string original;
  std::vector<std::string> replacements;  // best first; "" removes the span; never empty
  std::string rule;
  std::string rule_label;
  SuggestionCategory category = SuggestionCategory::Correctness;
  std::string reason;
  bool auto_apply = false;
  bool confident = false;
  bool operator==(const TextSuggestion&) const = default;
};

const json::RecordSpec& json_fields(const TextSuggestion*);

namespace grammar {

inline constexpr const char* kLogTarget = "murmex_app_lib::murmex::grammar";
inline constexpr const char* kInternalError = "The offline checker hit an internal error.";

// The dictionary state every analysis reads: what it checks words against,
// the dictionary-pack terms the checker's own dictionary lacks ("jargon"), and
// the user's own custom words; `key` changes with every installation.
struct GrammarEngine {
  std::shared_ptr<const Dictionary> dictionary;
  std::shared_ptr<const std::unordered_set<std::string>> jargon;
  std::shared_ptr<const std::unordered_set<std::string>> custom_words;
  std::uint64_t key = 0;
};

// The engine the dictionary packs installed, or none while none was.
using EngineSource = std::function<std::optional<GrammarEngine>()>;

// Holds the engine and the checker's rule set between calls. Analyses may run
// on several threads at once: they share the rule set one at a time (its lock
// is taken after parsing and held through linting) and never hold the engine
// lock and the rule-set lock together.
class GrammarAnalyzer {
 public:
  explicit GrammarAnalyzer(std::shared_ptr<const GrammarChecker> checker, EngineSource installed = {});

  // Throws what the checker throws; the rule set is then built afresh next time.
  std::vector<TextSuggestion> analyze(std::string_view text, const CleanupPrefs& prefs);
  // An empty list for blank text; the fixed error text when the analysis failed.
  Result<std::vector<TextSuggestion>> analyze_blocking(std::string_view text, const CleanupPrefs& prefs);

  GrammarEngine current_engine();

 private:
  struct RuleSetCache {
    std::unique_ptr<RuleSet> rules;
    RuleConfig clinical_note;
    RuleConfig letter;
    std::uint64_t key = 0;
  };

  std::vector<std::pair<std::string, Finding>> lint(const Document& document, const GrammarEngine& engine,
                                                    const CleanupPrefs& prefs);

  std::shared_ptr<const GrammarChecker> checker_;
  EngineSource installed_;
  std::mutex engine_mutex_;
  std::optional<GrammarEngine> builtin_;
  std::mutex rule_set_mutex_;
  std::optional<RuleSetCache> rule_set_;
};

// Helpers of the filters, exposed for their tests.
bool is_medical_jargon(std::string_view replacement, std::string_view original,
                       const std::unordered_set<std::string>& jargon);
std::vector<std::string> suggestion_replacements(const Finding& finding, std::string_view original);
bool is_sentence_start(std::u32string_view text, std::size_t position);
bool is_clinical_abbreviation(std::string_view lowercase_word);

}  // namespace grammar
}  // namespace murmex::text
