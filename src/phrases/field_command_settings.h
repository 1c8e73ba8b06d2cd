// The spoken next-field and previous-field commands: checked against each
// other, spoken punctuation and the phrase library, and saved to the settings
// and into the phrase set only when no check finds an error.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "phrases/phrase_manager.h"
#include "phrases/phrase_store.h"

namespace murmex::json {
struct RecordSpec;
struct EnumSpec;
}  // namespace murmex::json

namespace murmex::phrases {

inline constexpr std::size_t MAX_COMMANDS_PER_DIRECTION = 10;

enum class FieldCommandSeverity { Error, Warning };
enum class FieldCommandIssueKind {
  Empty,
  TooManyWords,
  TooManyCommands,
  Duplicate,
  CommonWord,
  PunctuationCollision,
  LiteralEscape,
  PhraseCollision,
  OneWord,
};

struct FieldCommandIssue {
  FieldCommandSeverity severity;
  FieldCommandIssueKind kind;
  settings::FieldDirection direction;
  std::string command;
  std::optional<std::string> detail;
  bool operator==(const FieldCommandIssue&) const = default;
};

struct FieldCommandsCheck {
  std::vector<std::string> next;
  std::vector<std::string> previous;
  std::vector<FieldCommandIssue> issues;
  bool saved = false;
};

FieldCommandsCheck check_field_command_lists(const std::vector<std::string>& next,
                                             const std::vector<std::string>& previous,
                                             const std::vector<PhraseRecord>& records);

// `check_field_commands`: checks only, never saves.
Result<FieldCommandsCheck> check_field_commands(PhraseManager& manager, const std::vector<std::string>& next,
                                                const std::vector<std::string>& previous);
// `change_field_commands_setting`: checks, and saves when no issue is an error.
Result<FieldCommandsCheck> save_field_commands(const AppHandle& app, PhraseManager& manager,
                                               const std::vector<std::string>& next,
                                               const std::vector<std::string>& previous);
// `reset_field_commands_setting`: the built-in defaults through the same checks.
Result<FieldCommandsCheck> reset_field_commands(const AppHandle& app, PhraseManager& manager);

// The reply form: severities "error" and "warning", kinds in snake_case,
// directions by the names below.
const json::EnumSpec& json_enum_names(FieldCommandSeverity);
const json::EnumSpec& json_enum_names(FieldCommandIssueKind);
const json::RecordSpec& json_fields(const FieldCommandIssue*);
const json::RecordSpec& json_fields(const FieldCommandsCheck*);

}  // namespace murmex::phrases
