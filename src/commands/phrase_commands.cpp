#include "commands/phrase_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "bridge/command_table.h"
#include "bridge/reply_json.h"
#include "commands/command_groups.h"
#include "commands/folder_commands.h"
#include "phrases/pack_file.h"
#include "phrases/phrase_editing.h"
#include "phrases/phrase_manager.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "settings/settings_service.h"

namespace murmex::commands {
namespace {

using bridge::Async;
using bridge::command;
using bridge::State;
using bridge::Sync;
using phrases::PhraseImportState;
using phrases::PhraseManager;
using phrases::PhraseRecord;

// ---- the phrase editor

Result<std::vector<PhraseRecord>> get_phrases(State<PhraseManager> manager) { return phrases::get_phrases(*manager); }

Result<PhraseRecord> add_phrase(State<PhraseManager> manager, std::string key, std::vector<std::string> aliases,
                                std::string expansion, std::optional<std::string> title) {
  return phrases::add_phrase(*manager, {std::move(key), std::move(aliases), std::move(expansion), std::move(title)});
}

Result<PhraseRecord> update_phrase(State<PhraseManager> manager, std::int64_t id, std::string key,
                                   std::vector<std::string> aliases, std::string expansion,
                                   std::optional<std::string> title) {
  return phrases::update_phrase(*manager, id,
                                {std::move(key), std::move(aliases), std::move(expansion), std::move(title)});
}

Status delete_phrase(State<PhraseManager> manager, std::int64_t id) { return phrases::delete_phrase(*manager, id); }

Result<std::vector<phrases::PhraseIssue>> check_phrase(State<PhraseManager> manager, std::optional<std::int64_t> id,
                                                       std::string key, std::vector<std::string> aliases) {
  return phrases::check_phrase(*manager, id, key, aliases);
}

Status set_phrase_favorite(State<PhraseManager> manager, std::int64_t id, bool favorite) {
  return phrases::set_phrase_favorite(*manager, id, favorite);
}

// ---- spoken field commands

Result<phrases::FieldCommandsCheck> check_field_commands(State<PhraseManager> manager, std::vector<std::string> next,
                                                         std::vector<std::string> previous) {
  return phrases::check_field_commands(*manager, next, previous);
}

Result<phrases::FieldCommandsCheck> change_field_commands_setting(const AppHandle& app, State<PhraseManager> manager,
                                                                  std::vector<std::string> next,
                                                                  std::vector<std::string> previous) {
  return phrases::save_field_commands(app, *manager, next, previous);
}

Result<phrases::FieldCommandsCheck> reset_field_commands_setting(const AppHandle& app, State<PhraseManager> manager) {
  return phrases::reset_field_commands(app, *manager);
}

// ---- phrase-pack import

Result<phrases::PendingPhraseImport> get_pending_phrase_import(State<PhraseImportState> state,
                                                              State<PhraseManager> manager) {
  return phrases::get_pending_phrase_import(*state, *manager);
}

Result<std::optional<phrases::PhraseImportPreview>> pick_phrase_import_file(State<platform::FileDialog> dialog,
                                                                           State<PhraseImportState> state,
                                                                           State<PhraseManager> manager,
                                                                           std::string title, std::string filter_name) {
  return phrases::pick_phrase_import_file(*dialog, *state, *manager, title, filter_name,
                                          brand::brand().accepted_pack_extensions);
}

Result<phrases::ImportOutcome> apply_phrase_import(const AppHandle& app, State<PhraseImportState> state,
                                                   State<PhraseManager> manager, std::uint32_t token,
                                                   std::vector<phrases::ImportChoice> choices) {
  return phrases::apply_phrase_import(app, *state, *manager, token, choices);
}

void cancel_phrase_import(State<PhraseImportState> state, std::uint32_t token) {
  phrases::cancel_phrase_import(*state, token);
}

// ---- dictionary packs and the user's own words

bool medical_feature() { return brand::brand().features.medical_dictionary; }

std::vector<phrases::DictionaryPackInfo> list_packs(const AppHandle& app, const std::filesystem::path& folder) {
  return phrases::list_dictionary_packs(folder, settings::get_settings(app).enabled_dictionary_packs,
                                        medical_feature());
}

// A folder that cannot be created leaves the built-in pack to list.
std::filesystem::path created_dictionaries_dir(const AppHandle& app) {
  const std::filesystem::path folder = phrases::ensure_dictionaries_dir(app);
  (void)platform::create_private_folders(folder, folder.parent_path());
  return folder;
}

std::vector<phrases::DictionaryPackInfo> get_dictionary_packs(const AppHandle& app) {
  return list_packs(app, created_dictionaries_dir(app));
}

Status set_dictionary_pack_enabled(const AppHandle& app, std::string id, bool enabled) {
  std::vector<std::string> packs;
  auto stored = settings::save_settings(app, [&](settings::AppSettings& s) {
    std::erase(s.enabled_dictionary_packs, id);
    if (enabled) s.enabled_dictionary_packs.push_back(id);
    packs = s.enabled_dictionary_packs;
  });
  if (!stored) return stored;
  phrases::build_dictionary_set(phrases::ensure_dictionaries_dir(app), packs, medical_feature());
  return {};
}

std::vector<phrases::DictionaryPackInfo> reload_dictionary_packs(const AppHandle& app) {
  const std::filesystem::path folder = created_dictionaries_dir(app);
  phrases::build_dictionary_set(folder, settings::get_settings(app).enabled_dictionary_packs, medical_feature());
  return list_packs(app, folder);
}

std::vector<std::string> get_custom_dictionary_words(const AppHandle& app) {
  return phrases::read_custom_words_file(phrases::ensure_dictionaries_dir(app)).words;
}

Result<std::vector<std::string>> add_custom_dictionary_word(const AppHandle& app, std::string word) {
  return phrases::add_custom_word(app, phrases::ensure_dictionaries_dir(app), word, medical_feature());
}

Result<std::vector<std::string>> remove_custom_dictionary_word(const AppHandle& app, std::string word) {
  return phrases::remove_custom_word(app, phrases::ensure_dictionaries_dir(app), word, medical_feature());
}

const bridge::CommandRow kPhraseRows[] = {
    command<"get_phrases", Async, &get_phrases, "phrase_manager">("Every phrase of the library, in library order."),
    command<"add_phrase", Async, &add_phrase, "phrase_manager", "key", "aliases", "expansion", "title">(
        "Adds a phrase at the end of the library and replies with the stored record; triggers with an "
        "error-severity issue (as `check_phrase` reports them) are refused with \"phrase:invalid\"."),
    command<"update_phrase", Async, &update_phrase, "phrase_manager", "id", "key", "aliases", "expansion", "title">(
        "Saves the edited phrase `id` under the same trigger rules as `add_phrase` and replies with the stored "
        "record; a null `title` leaves the title as it is."),
    command<"delete_phrase", Async, &delete_phrase, "phrase_manager", "id">(
        "Deletes the phrase `id` together with its provenance and display metadata."),
    command<"check_phrase", Async, &check_phrase, "phrase_manager", "id", "key", "aliases">(
        "Checks a phrase's dot trigger and spoken triggers without saving; `id` is the phrase being edited (null "
        "for a new one), whose stored triggers are left out of the comparison."),
    command<"set_phrase_favorite", Async, &set_phrase_favorite, "phrase_manager", "id", "favorite">(
        "Stars or unstars the phrase `id`; starred phrases are listed first."),
    command<"check_field_commands", Async, &check_field_commands, "phrase_manager", "next", "previous">(
        "Checks the two spoken field-command lists without saving and returns the normalized lists and every "
        "issue."),
    command<"change_field_commands_setting", Async, &change_field_commands_setting, "phrase_manager", "next",
            "previous">(
        "Validates both lists and, only when no issue is an error, saves them and rebuilds the phrase table so "
        "they apply from the next dictation; `saved` tells which."),
    command<"reset_field_commands_setting", Async, &reset_field_commands_setting, "phrase_manager">(
        "Puts back the built-in commands: \"next field\" and \"next blank\", \"previous field\" and \"previous "
        "blank\"."),
    command<"get_pending_phrase_import", Sync, &get_pending_phrase_import, "state", "phrase_manager">(
        "The parked import, its preview computed afresh against the library, and the one-shot error."),
    command<"pick_phrase_import_file", Async, &pick_phrase_import_file, "file_dialog", "state", "phrase_manager",
            "title", "filter_name">(
        "Opens the file picker for a phrase-pack file; a valid pack is parked and its preview returned; null when "
        "the user cancels."),
    command<"apply_phrase_import", Async, &apply_phrase_import, "state", "phrase_manager", "token", "choices">(
        "Applies the user's choices to the parked pack `token`; items without a choice are imported when their "
        "shortcut is free and skipped otherwise."),
    command<"cancel_phrase_import", Sync, &cancel_phrase_import, "state", "token">(
        "Discards the parked import when the dialog is cancelled; a stale token does nothing."),
};

const bridge::CommandRow kDictionaryRows[] = {
    command<"get_dictionary_packs", Sync, &get_dictionary_packs>(
        "Every discovered dictionary pack, the built-in one first, with its label, term count and enabled state; "
        "creates the dictionaries folder when missing."),
    command<"set_dictionary_pack_enabled", Sync, &set_dictionary_pack_enabled, "id", "enabled">(
        "Enables or disables the pack `id` and rebuilds the merged dictionary at once."),
    command<"reload_dictionary_packs", Sync, &reload_dictionary_packs>(
        "Scans the dictionaries folder again, rebuilds the merged dictionary and replies the refreshed list."),
    command<"open_dictionaries_folder", Sync, &open_dictionaries_folder>(
        "Shows the dictionaries folder, where users drop their own \".txt\" term lists."),
    command<"get_custom_dictionary_words", Sync, &get_custom_dictionary_words>(
        "The user's own accepted words (\"dictionaries/custom.txt\")."),
    command<"add_custom_dictionary_word", Sync, &add_custom_dictionary_word, "word">(
        "Adds `word` to the user's own words, enables that pack and rebuilds the merged dictionary; replies the "
        "updated list, or a message for the user when the word is not acceptable."),
    command<"remove_custom_dictionary_word", Sync, &remove_custom_dictionary_word, "word">(
        "Removes `word` from the user's own words and rebuilds the merged dictionary; replies the updated list."),
};

}  // namespace

std::span<const bridge::CommandRow> phrase_command_rows() { return kPhraseRows; }
std::span<const bridge::CommandRow> dictionary_command_rows() { return kDictionaryRows; }

}  // namespace murmex::commands
