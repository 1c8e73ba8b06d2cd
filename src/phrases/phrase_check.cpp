#include "phrases/phrase_check.h"

#include <algorithm>

#include "common/json_record.h"
#include "common/unicode.h"
#include "phrases/phrase_store.h"
#include "phrases/trigger_words.h"
#include "settings/field_commands.h"

namespace murmex::phrases {

using settings::normalize_token;
using settings::split_words_and_hyphens;

// Replies are written through field tables: severities "error" and "warning",
// kinds in snake_case.

namespace {

constexpr std::string_view kSeverityNames[] = {"error", "warning"};
constexpr json::EnumSpec kSeverity = json::EnumSpec{kSeverityNames}.of_type(
    "PhraseIssueSeverity", "How serious an issue is: an error blocks saving, a warning is shown but saved.");
constexpr std::string_view kIssueKindNames[] = {"key_spaces",    "duplicate_key",  "duplicate_alias", "field_command",
                                                "punctuation",   "literal_escape", "repeated_alias",  "common_word"};
// In the order of the names.
constexpr std::string_view kIssueKindDocs[] = {
    "The dot trigger contains a space.",
    "Another phrase already uses this dot trigger; `detail` is the trigger with its dot.",
    "Another phrase already uses this spoken trigger; `detail` is that phrase's label.",
    "The spoken trigger is a spoken field command, or begins with one; `detail` is the command.",
    "The spoken trigger is a spoken punctuation command, or a proper prefix of one; `detail` is that command.",
    "The spoken trigger begins with \"literal\".",
    "The same spoken trigger occurs twice on this phrase.",
    "A warning only: the spoken trigger is a single very common word that would fire in the middle of normal "
    "dictation.",
};
constexpr json::EnumSpec kIssueKind = json::EnumSpec{kIssueKindNames}.of_type(
    "PhraseIssueKind", "What is wrong; the phrase editor maps each kind to a translated message.", kIssueKindDocs);

constexpr json::FieldSpec kPhraseIssueFields[] = {
    json::field<&PhraseIssue::severity>("severity"),
    json::field<&PhraseIssue::kind>("kind"),
    json::field<&PhraseIssue::trigger>("trigger", {},
                                       "The trigger the problem is about: a spoken trigger in its canonical form, or "
                                       "the dot trigger as typed, without its dot."),
    json::field<&PhraseIssue::detail>("detail", {},
                                      "What the trigger collides with, where that helps the message; null otherwise."),
};
constexpr json::RecordSpec kPhraseIssue{.name = "PhraseIssue", .fields = kPhraseIssueFields,
                                        .doc = "One problem with one trigger of the phrase being edited."};

}  // namespace

const json::EnumSpec& json_enum_names(PhraseIssueSeverity) { return kSeverity; }
const json::EnumSpec& json_enum_names(PhraseIssueKind) { return kIssueKind; }
const json::RecordSpec& json_fields(const PhraseIssue*) { return kPhraseIssue; }

bool starts_with_words(const std::vector<std::string>& words, const std::vector<std::string>& prefix) {
  return words.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), words.begin());
}

namespace {

bool punctuation_starts_with(const SpokenPunctuation& command, const std::vector<std::string>& words) {
  return command.words.size() >= words.size() && std::equal(words.begin(), words.end(), command.words.begin());
}

std::string punctuation_text(const SpokenPunctuation& command) {
  std::string out;
  for (auto word : command.words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string phrase_label(const PhraseRecord& record) {
  const std::string key = normalize_token(record.key);
  if (!key.empty()) return "." + key;
  if (!record.aliases.empty()) return settings::canonical_phrase(record.aliases.front());
  return {};
}

PhraseIssue error_issue(PhraseIssueKind kind, std::string trigger, std::optional<std::string> detail = {}) {
  return PhraseIssue{PhraseIssueSeverity::Error, kind, std::move(trigger), std::move(detail)};
}

}  // namespace

std::optional<PhraseIssue> alias_rule_issue(const std::vector<std::string>& words,
                                            const std::vector<SpokenFieldCommand>& commands) {
  const std::string trigger = join_words(words);
  if (auto command = std::find_if(commands.begin(), commands.end(),
                                  [&](const SpokenFieldCommand& c) { return starts_with_words(words, c.words); });
      command != commands.end())
    return error_issue(PhraseIssueKind::FieldCommand, trigger, join_words(command->words));
  if (words.front() == "literal") return error_issue(PhraseIssueKind::LiteralEscape, trigger);
  const auto& punctuation = spoken_punctuation_commands();
  if (auto hit = std::find_if(punctuation.begin(), punctuation.end(),
                              [&](const SpokenPunctuation& p) { return punctuation_starts_with(p, words); });
      hit != punctuation.end())
    return error_issue(PhraseIssueKind::Punctuation, trigger, punctuation_text(*hit));
  return std::nullopt;
}

Result<std::vector<PhraseIssue>> check_phrase_triggers(sqlite::Connection& db, std::optional<std::int64_t> exclude_id,
                                                       const std::string& key,
                                                       const std::vector<std::string>& aliases,
                                                       const FieldCommandLists& field_commands) {
  auto loaded = load_phrase_records(db);
  if (!loaded) return std::move(loaded).take_error();
  std::vector<PhraseRecord> others = std::move(*loaded);
  if (exclude_id) {
    others.erase(std::remove_if(others.begin(), others.end(),
                                [&](const PhraseRecord& r) { return r.id == *exclude_id; }),
                 others.end());
  }
  const auto commands = compile_field_commands(field_commands.next, field_commands.previous);
  std::vector<PhraseIssue> issues;

  // The typed trigger: trimmed first, then every leading dot removed.
  std::string_view typed = unicode::trim(key);
  while (!typed.empty() && typed.front() == '.') typed.remove_prefix(1);
  if (unicode::has_white_space(typed)) {
    issues.push_back(error_issue(PhraseIssueKind::KeySpaces, std::string(typed)));
  } else if (const std::string n = normalize_token(typed); !n.empty()) {
    for (const auto& other : others) {
      if (normalize_token(other.key) == n) {
        issues.push_back(error_issue(PhraseIssueKind::DuplicateKey, std::string(typed), "." + n));
        break;
      }
    }
  }

  std::vector<std::vector<std::string>> seen;
  for (const auto& alias : aliases) {
    auto words = split_words_and_hyphens(alias);
    if (words.empty()) continue;
    std::string trigger = join_words(words);
    if (std::find(seen.begin(), seen.end(), words) != seen.end()) {
      issues.push_back(error_issue(PhraseIssueKind::RepeatedAlias, std::move(trigger)));
      continue;
    }
    seen.push_back(words);
    if (auto issue = alias_rule_issue(words, commands)) {
      issues.push_back(std::move(*issue));
      continue;
    }
    const PhraseRecord* clash = nullptr;
    for (const auto& other : others) {
      if (std::any_of(other.aliases.begin(), other.aliases.end(),
                      [&](const std::string& a) { return split_words_and_hyphens(a) == words; })) {
        clash = &other;
        break;
      }
    }
    if (clash) {
      issues.push_back(error_issue(PhraseIssueKind::DuplicateAlias, std::move(trigger), phrase_label(*clash)));
      continue;
    }
    if (words.size() == 1 && is_common_word(words.front())) {
      issues.push_back(PhraseIssue{PhraseIssueSeverity::Warning, PhraseIssueKind::CommonWord, std::move(trigger), {}});
    }
  }
  return issues;
}

Result<std::vector<PhraseIssue>> check_phrase(PhraseManager& manager, std::optional<std::int64_t> id,
                                              const std::string& key, const std::vector<std::string>& aliases) {
  const FieldCommandLists commands = manager.copy_field_commands();
  auto db = open_phrase_db(manager.db_path());
  if (!db) return std::move(db).take_error();
  return check_phrase_triggers(*db, id, key, aliases, commands);
}

}  // namespace murmex::phrases
