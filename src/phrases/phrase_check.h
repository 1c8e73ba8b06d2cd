// Checks that decide whether a phrase's typed trigger and spoken aliases are
// safe to save: no clash with another phrase, a spoken field command, spoken
// punctuation or the "literal" escape, no repeats, no lone common word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/sqlite.h"
#include "phrases/phrase_manager.h"

namespace murmex::json {
struct RecordSpec;
struct EnumSpec;
}  // namespace murmex::json

namespace murmex::phrases {

enum class PhraseIssueSeverity { Error, Warning };
enum class PhraseIssueKind {
  KeySpaces,
  DuplicateKey,
  DuplicateAlias,
  FieldCommand,
  Punctuation,
  LiteralEscape,
  RepeatedAlias,
  CommonWord,
};

struct PhraseIssue {
  PhraseIssueSeverity severity;
  PhraseIssueKind kind;
  std::string trigger;
  std::optional<std::string> detail;
  bool operator==(const PhraseIssue&) const = default;
};

// Whether `words` equals `prefix` or starts with it.
bool starts_with_words(const std::vector<std::string>& words, const std::vector<std::string>& prefix);

// The alias rules that do not depend on other phrases: a spoken field command
// (or an alias starting with one), the "literal" escape, spoken punctuation (or
// a proper prefix of it). `words` is not empty.
std::optional<PhraseIssue> alias_rule_issue(const std::vector<std::string>& words,
                                            const std::vector<SpokenFieldCommand>& commands);

// Checks against every phrase of the library but `exclude_id`.
Result<std::vector<PhraseIssue>> check_phrase_triggers(sqlite::Connection& db, std::optional<std::int64_t> exclude_id,
                                                       const std::string& key,
                                                       const std::vector<std::string>& aliases,
                                                       const FieldCommandLists& field_commands);

// The `check_phrase` command: opens its own connection on the manager's database.
Result<std::vector<PhraseIssue>> check_phrase(PhraseManager& manager, std::optional<std::int64_t> id,
                                              const std::string& key, const std::vector<std::string>& aliases);

// The reply form: severities "error" and "warning", kinds in snake_case.
const json::EnumSpec& json_enum_names(PhraseIssueSeverity);
const json::EnumSpec& json_enum_names(PhraseIssueKind);
const json::RecordSpec& json_fields(const PhraseIssue*);

}  // namespace murmex::phrases
