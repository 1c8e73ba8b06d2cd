#include "phrases/field_command_settings.h"

#include <algorithm>
#include <mutex>

#include "common/json_record.h"
#include "phrases/phrase_check.h"
#include "phrases/phrase_editing.h"
#include "phrases/trigger_words.h"
#include "settings/field_commands.h"
#include "settings/settings_service.h"

namespace murmex::phrases {

using settings::canonical_phrase;
using settings::normalize_token;
using settings::split_words_and_hyphens;

// Replies are written through field tables: severities "error" and "warning",
// kinds in snake_case, directions "next" and "previous".

namespace {

constexpr std::string_view kFieldCommandSeverityNames[] = {"error", "warning"};
constexpr json::EnumSpec kFieldCommandSeverity =
    json::EnumSpec{kFieldCommandSeverityNames}.of_type("FieldCommandSeverity");
constexpr std::string_view kFieldCommandIssueKindNames[] = {
    "empty",          "too_many_words", "too_many_commands", "duplicate", "common_word", "punctuation_collision",
    "literal_escape", "phrase_collision", "one_word"};
constexpr json::EnumSpec kFieldCommandIssueKind =
    json::EnumSpec{kFieldCommandIssueKindNames}.of_type("FieldCommandIssueKind");
constexpr std::string_view kDirectionNames[] = {"next", "previous"};
constexpr json::EnumSpec kDirection =
    json::EnumSpec{kDirectionNames}.of_type("FieldCommandDirection", "The list a spoken field command belongs to.");

// The direction is the settings' own enumeration, so it names its codec here.
struct DirectionCodec {
  static bool read(json::Reader& reader, settings::FieldDirection& out) {
    std::size_t ordinal = 0;
    if (!json::read_enum(reader, kDirection, json::EnumForm::NameOnly, ordinal)) return false;
    out = static_cast<settings::FieldDirection>(ordinal);
    return true;
  }
  static void write(json::Sink& sink, settings::FieldDirection value) {
    sink.string(kDirectionNames[static_cast<std::size_t>(value)]);
  }
  static json::TypeDescription describe(json::TypeRegistry& types) {
    return json::describe_named_type(types, kDirection.type_name,
                                     [](json::TypeRegistry&) { return json::describe_enum(kDirection); });
  }
};

std::string_view direction_name(settings::FieldDirection direction) {
  return kDirectionNames[static_cast<std::size_t>(direction)];
}

constexpr json::FieldSpec kIssueFields[] = {
    json::field<&FieldCommandIssue::severity>("severity"),
    json::field<&FieldCommandIssue::kind>("kind"),
    json::field<&FieldCommandIssue::direction, DirectionCodec>("direction"),
    json::field<&FieldCommandIssue::command>("command"),
    json::field<&FieldCommandIssue::detail>("detail"),
};
constexpr json::RecordSpec kIssue{.name = "FieldCommandIssue", .fields = kIssueFields,
                                  .doc = "One problem with one spoken field command."};

constexpr json::FieldSpec kCheckFields[] = {
    json::field<&FieldCommandsCheck::next>("next"),
    json::field<&FieldCommandsCheck::previous>("previous"),
    json::field<&FieldCommandsCheck::issues>("issues"),
    json::field<&FieldCommandsCheck::saved>("saved"),
};
constexpr json::RecordSpec kCheck{
    .name = "FieldCommandsCheck",
    .fields = kCheckFields,
    .doc = "The checked spoken field-command lists, every issue, and whether they were saved."};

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

const json::EnumSpec& json_enum_names(FieldCommandSeverity) { return kFieldCommandSeverity; }
const json::EnumSpec& json_enum_names(FieldCommandIssueKind) { return kFieldCommandIssueKind; }
const json::RecordSpec& json_fields(const FieldCommandIssue*) { return kIssue; }
const json::RecordSpec& json_fields(const FieldCommandsCheck*) { return kCheck; }

FieldCommandsCheck check_field_command_lists(const std::vector<std::string>& next,
                                             const std::vector<std::string>& previous,
                                             const std::vector<PhraseRecord>& records) {
  FieldCommandsCheck check;
  struct Accepted {
    std::vector<std::string> words;
    settings::FieldDirection direction;
  };
  std::vector<Accepted> accepted;
  auto examine = [&](const std::vector<std::string>& list, settings::FieldDirection direction) {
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
              std::string(direction_name(earlier->direction)));
      } else {
        accepted.push_back({words, direction});
        if (words.size() == 1) issue(FieldCommandSeverity::Warning, FieldCommandIssueKind::OneWord, command);
      }
    }
  };
  examine(next, settings::FieldDirection::Next);
  examine(previous, settings::FieldDirection::Previous);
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
  auto stored = settings::save_settings(app, [&](settings::AppSettings& s) {
    s.field_next_commands = check.next;
    s.field_previous_commands = check.previous;
  });
  if (!stored) return std::move(stored).take_error();
  manager.set_field_commands(check.next, check.previous);
  if (auto rebuilt = manager.rebuild_phrase_set(); !rebuilt) return Error{saved_but_not_active(rebuilt.error())};
  check.saved = true;
  return check;
}

Result<FieldCommandsCheck> reset_field_commands(const AppHandle& app, PhraseManager& manager) {
  return save_field_commands(app, manager, settings::default_field_commands(settings::FieldDirection::Next),
                             settings::default_field_commands(settings::FieldDirection::Previous));
}

}  // namespace murmex::phrases
