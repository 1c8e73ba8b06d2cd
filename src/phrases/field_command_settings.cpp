#include "phrases/field_command_settings.h"

#include <algorithm>
#include <mutex>

#include "common/json_text.h"
#include "phrases/json_reply.h"
#include "phrases/phrase_check.h"
#include "phrases/phrase_editing.h"
#include "phrases/trigger_words.h"
#include "settings/field_commands.h"
#include "settings/settings_service.h"

namespace murmex::phrases {

using settings::canonical_phrase;
using settings::normalize_token;
using settings::split_words_and_hyphens;

const char* field_issue_kind_name(FieldCommandIssueKind kind) {
  switch (kind) {
    case FieldCommandIssueKind::Empty: return "empty";
    case FieldCommandIssueKind::TooManyWords: return "too_many_words";
    case FieldCommandIssueKind::TooManyCommands: return "too_many_commands";
    case FieldCommandIssueKind::Duplicate: return "duplicate";
    case FieldCommandIssueKind::CommonWord: return "common_word";
    case FieldCommandIssueKind::PunctuationCollision: return "punctuation_collision";
    case FieldCommandIssueKind::LiteralEscape: return "literal_escape";
    case FieldCommandIssueKind::PhraseCollision: return "phrase_collision";
    case FieldCommandIssueKind::OneWord: return "one_word";
  }
  return "";
}

namespace {

const char* direction_name(FieldJumpDirection direction) {
  return direction == FieldJumpDirection::Next ? "next" : "previous";
}

std::optional<std::string> punctuation_collision(const std::vector<std::string>& words) {
  for (const auto& command : spoken_punctuation_commands()) {
    if (command.words.size() >= words.size() && std::equal(words.begin(), words.end(), command.words.begin())) {
      std::string text;
      for (auto word : command.words) {
        if (!text.empty()) text += ' ';
        text += word;
      }
      return text;
    }
  }
  return std::nullopt;
}

std::optional<std::string> phrase_collision(const std::vector<std::string>& words,
                                            const std::vector<PhraseRecord>& records) {
  for (const auto& record : records) {
    if (words.size() == 1) {
      const std::string key = normalize_token(record.key);
      if (!key.empty() && key == words.front()) return "." + key;
    }
    for (const auto& alias : record.aliases) {
      const auto alias_words = split_words_and_hyphens(alias);
      if (!alias_words.empty() && starts_with_words(alias_words, words)) return join_words(alias_words);
    }
  }
  return std::nullopt;
}

}  // namespace

FieldCommandsCheck check_field_command_lists(const std::vector<std::string>& next,
                                             const std::vector<std::string>& previous,
                                             const std::vector<PhraseRecord>& records) {
  FieldCommandsCheck check;
  struct Accepted {
    std::vector<std::string> words;
    FieldJumpDirection direction;
  };
  std::vector<Accepted> accepted;
  auto examine = [&](const std::vector<std::string>& list, FieldJumpDirection direction) {
    auto issue = [&](FieldCommandSeverity severity, FieldCommandIssueKind kind, std::string command,
                     std::optional<std::string> detail = {}) {
      check.issues.push_back(FieldCommandIssue{severity, kind, direction, std::move(command), std::move(detail)});
    };
    if (list.size() > MAX_COMMANDS_PER_DIRECTION)
      issue(FieldCommandSeverity::Error, FieldCommandIssueKind::TooManyCommands, "",
            std::to_string(MAX_COMMANDS_PER_DIRECTION));
    for (const auto& entry : list) {
      const auto words = split_words_and_hyphens(entry);
      std::string command = join_words(words);
      if (words.empty()) {
        issue(FieldCommandSeverity::Error, FieldCommandIssueKind::Empty, command);
      } else if (words.size() > MAX_COMMAND_WORDS) {
        issue(FieldCommandSeverity::Error, FieldCommandIssueKind::TooManyWords, command);
      } else if (words.size() == 1 && is_common_word(words.front())) {
        issue(FieldCommandSeverity::Error, FieldCommandIssueKind::CommonWord, command);
      } else if (words.front() == "literal") {
        issue(FieldCommandSeverity::Error, FieldCommandIssueKind::LiteralEscape, command);
      } else if (auto punctuation = punctuation_collision(words)) {
        issue(FieldCommandSeverity::Error, FieldCommandIssueKind::PunctuationCollision, command, punctuation);
      } else if (auto phrase = phrase_collision(words, records)) {
        issue(FieldCommandSeverity::Error, FieldCommandIssueKind::PhraseCollision, command, phrase);
      } else if (auto earlier = std::find_if(accepted.begin(), accepted.end(),
                                             [&](const Accepted& a) { return a.words == words; });
                 earlier != accepted.end()) {
        issue(FieldCommandSeverity::Error, FieldCommandIssueKind::Duplicate, command,
              direction_name(earlier->direction));
      } else {
        accepted.push_back({words, direction});
        if (words.size() == 1) issue(FieldCommandSeverity::Warning, FieldCommandIssueKind::OneWord, command);
      }
    }
  };
  examine(next, FieldJumpDirection::Next);
  examine(previous, FieldJumpDirection::Previous);
  for (const auto& entry : next) check.next.push_back(canonical_phrase(entry));
  for (const auto& entry : previous) check.previous.push_back(canonical_phrase(entry));
  return check;
}

namespace {

Result<std::vector<PhraseRecord>> read_library(PhraseManager& manager) {
  auto db = open_phrase_db(manager.db_path());
  if (!db) return std::move(db).take_error();
  return load_phrase_records(*db);
}

}  // namespace

Result<FieldCommandsCheck> check_field_commands(PhraseManager& manager, const std::vector<std::string>& next,
                                                const std::vector<std::string>& previous) {
  auto records = read_library(manager);
  if (!records) return std::move(records).take_error();
  return check_field_command_lists(next, previous, *records);
}

Result<FieldCommandsCheck> save_field_commands(const AppHandle& app, PhraseManager& manager,
                                               const std::vector<std::string>& next,
                                               const std::vector<std::string>& previous) {
  // Saves run one at a time, so the settings and the manager's lists always
  // end up holding the same (last saved) lists.
  std::lock_guard save(manager.field_save_mutex());
  auto records = read_library(manager);
  if (!records) return std::move(records).take_error();
  FieldCommandsCheck check = check_field_command_lists(next, previous, *records);
  if (std::any_of(check.issues.begin(), check.issues.end(),
                  [](const FieldCommandIssue& issue) { return issue.severity == FieldCommandSeverity::Error; }))
    return check;
  settings::update_settings(app, [&](settings::AppSettings& stored) {
    stored.field_next_commands = check.next;
    stored.field_previous_commands = check.previous;
  });
  manager.set_field_commands(check.next, check.previous);
  if (auto rebuilt = manager.rebuild_phrase_set(); !rebuilt) return Error{saved_but_not_active(rebuilt.error())};
  check.saved = true;
  return check;
}

Result<FieldCommandsCheck> reset_field_commands(const AppHandle& app, PhraseManager& manager) {
  return save_field_commands(app, manager, settings::default_field_commands(settings::FieldDirection::Next),
                             settings::default_field_commands(settings::FieldDirection::Previous));
}

std::string write_field_commands_check(const FieldCommandsCheck& check) {
  std::string out;
  json::ObjectWriter object(out);
  object.raw("next", write_json_string_array(check.next));
  object.raw("previous", write_json_string_array(check.previous));
  object.raw("issues", write_json_array(check.issues, [](std::string& issues, const FieldCommandIssue& issue) {
               json::ObjectWriter item(issues);
               item.string("severity", issue.severity == FieldCommandSeverity::Error ? "error" : "warning");
               item.string("kind", field_issue_kind_name(issue.kind));
               item.string("direction", direction_name(issue.direction));
               item.string("command", issue.command);
               write_optional_string(item, "detail", issue.detail);
               item.finish();
             }));
  object.boolean("saved", check.saved);
  object.finish();
  return out;
}

}  // namespace murmex::phrases
