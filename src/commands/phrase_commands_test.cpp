// The phrase library's commands through the in-process bridge: catalogue rows,
// argument keys and managed state, and each command's reply, error texts and
// stored effect.
#include "commands/phrase_commands.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/in_process.h"
#include "commands/command_groups.h"
#include "commands/command_table.h"
#include "commands/testing/catalogue_lines.h"
#include "commands/testing/pages.h"
#include "common/json_record.h"
#include "common/runtime.h"
#include "common/testing/private_files.h"
#include "common/testing/test_files.h"
#include "phrases/phrase_editing.h"
#include "phrases/testing/phrase_harness.h"
#include "platform/sim/sim_file_dialog.h"
#include "settings/settings_service.h"

namespace murmex::commands {
namespace {

namespace fs = std::filesystem;
using bridge::ReplyBody;

using test_support::err;
using test_support::ok;

TEST(PhraseCommandCatalogue, RowsKindsParametersAndResults) {
  bridge::TypeRegistry types;
  EXPECT_EQ(test_support::catalogue_lines(phrase_command_rows(), types),
            (std::vector<std::string>{
                "get_phrases async () -> PhraseRecord[] | error",
                "add_phrase async (key: string, aliases: string[], expansion: string, title: string?) -> "
                "PhraseRecord | error",
                "update_phrase async (id: i64, key: string, aliases: string[], expansion: string, title: string?) -> "
                "PhraseRecord | error",
                "delete_phrase async (id: i64) -> null | error",
                "check_phrase async (id: i64?, key: string, aliases: string[]) -> PhraseIssue[] | error",
                "set_phrase_favorite async (id: i64, favorite: bool) -> null | error",
                "check_field_commands async (next: string[], previous: string[]) -> FieldCommandsCheck | error",
                "change_field_commands_setting async (next: string[], previous: string[]) -> FieldCommandsCheck | "
                "error",
                "reset_field_commands_setting async () -> FieldCommandsCheck | error",
                "get_pending_phrase_import sync () -> PendingPhraseImport | error",
                "pick_phrase_import_file async (title: string, filter_name: string) -> PhraseImportPreview? | error",
                "apply_phrase_import async (token: u32, choices: ImportChoice[]) -> ImportOutcome | error",
                "cancel_phrase_import sync (token: u32) -> null",
            }));
  EXPECT_EQ(test_support::catalogue_lines(dictionary_command_rows(), types),
            (std::vector<std::string>{
                "get_dictionary_packs sync () -> DictionaryPackInfo[]",
                "set_dictionary_pack_enabled sync (id: string, enabled: bool) -> null | error",
                "reload_dictionary_packs sync () -> DictionaryPackInfo[]",
                "open_dictionaries_folder sync () -> null | error",
                "get_custom_dictionary_words sync () -> string[]",
                "add_custom_dictionary_word sync (word: string) -> string[] | error",
                "remove_custom_dictionary_word sync (word: string) -> string[] | error",
            }));
  for (auto rows : {phrase_command_rows(), dictionary_command_rows()})
    for (const auto& row : rows) EXPECT_FALSE(row.doc.empty()) << row.name;

  // Records list their fields as their replies write them; enumerations their stored names.
  const std::pair<const char*, std::vector<std::string>> records[] = {
      {"PhraseRecord", {"id: i64", "key: string", "aliases: string[]", "expansion: string", "title: string",
                        "favorite: bool"}},
      {"PhraseIssue", {"severity: PhraseIssueSeverity", "kind: PhraseIssueKind", "trigger: string",
                       "detail: string?"}},
      {"FieldCommandIssue", {"severity: FieldCommandSeverity", "kind: FieldCommandIssueKind",
                             "direction: FieldCommandDirection", "command: string", "detail: string?"}},
      {"PendingPhraseImport", {"preview: PhraseImportPreview?", "error: string?"}},
      {"ImportPreviewItem", {"index: u32", "phrase_id: string", "key: string", "aliases: string[]",
                             "preview: string", "license: string", "contributor: string",
                             "conflict: ImportConflict?", "dropped_aliases: string[]"}},
      {"ImportConflict", {"existing_id: i64", "existing_preview: string", "keep_both_key: string",
                          "replace_dropped_aliases: string[]"}},
      {"ImportOutcome", {"added: u32", "replaced: u32", "skipped: u32", "renamed: (string, string)[]",
                         "dropped_aliases: (string, string)[]"}},
      {"ImportChoice", {"index: u32", "action: ImportAction"}},
      {"DictionaryPackInfo", {"id: string", "label: string", "enabled: bool", "term_count: u64"}},
  };
  for (const auto& [name, fields] : records) {
    const bridge::NamedTypeDefinition* record = types.find(name);
    ASSERT_NE(record, nullptr) << name;
    std::vector<std::string> lines;
    for (const auto& field : record->fields) lines.push_back(field.name + ": " + test_support::type_text(field.type));
    EXPECT_EQ(lines, fields) << name;
  }
  const std::pair<const char*, std::vector<std::string>> enums[] = {
      {"PhraseIssueKind", {"key_spaces", "duplicate_key", "duplicate_alias", "field_command", "punctuation",
                           "literal_escape", "repeated_alias", "common_word"}},
      {"ImportAction", {"import", "skip", "keep_both", "replace"}},
      {"ImportOrigin", {"link", "file"}},
      {"FieldCommandDirection", {"next", "previous"}},
  };
  for (const auto& [name, values] : enums) {
    const bridge::NamedTypeDefinition* type = types.find(name);
    ASSERT_NE(type, nullptr) << name;
    std::vector<std::string> names;
    for (const auto& variant : type->variants) names.push_back(variant.name);
    EXPECT_EQ(names, values) << name;
  }
}

class PhraseCommandBridgeTest : public ::testing::Test {
 protected:
  ~PhraseCommandBridgeTest() override { h.app().state().clear(); }

  void manage_all() {
    h.app().state().manage(h.manager_ptr());
    h.app().state().manage(import_state);
    h.app().state().manage(std::static_pointer_cast<platform::FileDialog>(dialog));
  }
  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call_and_wait(std::move(name), args); }
  fs::path dictionaries() const { return phrases::ensure_dictionaries_dir(h.app()); }

  phrases::testing::PhraseHarness h;
  std::shared_ptr<phrases::PhraseImportState> import_state = std::make_shared<phrases::PhraseImportState>();
  std::shared_ptr<platform::sim::SimFileDialog> dialog = std::make_shared<platform::sim::SimFileDialog>();
  Runtime runtime{RuntimeOptions{2, 8}};
  bridge::Bridge bridge{std::shared_ptr<const AppHandle>(&h.app(), [](const AppHandle*) {}), program_command_table(),
                        {}, &runtime};
  bridge::InProcessTransport pages{bridge};
};

TEST_F(PhraseCommandBridgeTest, CommandsNeedTheLibraryAndTheImportState) {
  EXPECT_EQ(call("get_phrases"),
            err("state not managed for field `phraseManager` on command `get_phrases`. You must call `.manage()` "
                "before using this command"));
  EXPECT_EQ(call("cancel_phrase_import", R"({"token":1})"),
            err("state not managed for field `state` on command `cancel_phrase_import`. You must call `.manage()` "
                "before using this command"));
  manage_all();
  EXPECT_EQ(call("cancel_phrase_import", R"({"token":-1})").ok, false);
  EXPECT_EQ(call("add_phrase", R"({"key":"x","expansion":"y"})"),
            err("invalid args `aliases` for command `add_phrase`: command add_phrase missing required key aliases"));
}

TEST_F(PhraseCommandBridgeTest, EditorAddsChecksUpdatesStarsAndDeletes) {
  manage_all();
  const ReplyBody added =
      call("add_phrase", R"({"key":"pe","aliases":["physical exam"],"expansion":"Exam normal.","title":null})");
  ASSERT_TRUE(added.ok) << added.text;
  auto records = phrases::get_phrases(h.manager());
  ASSERT_TRUE(records.ok());
  const std::int64_t last_id = records->back().id;
  EXPECT_EQ(added.text, json::to_text<phrases::PhraseRecord>(records->back()));
  EXPECT_EQ(call("get_phrases"), ok(json::to_text<std::vector<phrases::PhraseRecord>>(*records)));

  // The phrase being edited does not collide with itself; a new one does.
  const std::string id = std::to_string(last_id);
  EXPECT_EQ(call("check_phrase", R"({"id":)" + id + R"(,"key":"pe","aliases":["physical exam"]})"), ok("[]"));
  EXPECT_EQ(call("check_phrase", R"({"key":".pe","aliases":[]})"),
            ok(R"([{"severity":"error","kind":"duplicate_key","trigger":"pe","detail":".pe"}])"));
  // Warnings alone save; an error refuses.
  EXPECT_TRUE(call("add_phrase", R"({"key":"w","aliases":["the"],"expansion":"x"})").ok);
  EXPECT_EQ(call("add_phrase", R"({"key":"pe","aliases":[],"expansion":"x"})"), err("phrase:invalid"));

  const ReplyBody updated = call("update_phrase", R"({"id":)" + id +
                                                      R"(,"key":"pe","aliases":[],"expansion":"Changed.","title":"T"})");
  ASSERT_TRUE(updated.ok) << updated.text;
  EXPECT_NE(updated.text.find(R"("expansion":"Changed.","title":"T")"), std::string::npos) << updated.text;
  EXPECT_EQ(call("set_phrase_favorite", R"({"id":)" + id + R"(,"favorite":true})"), ok("null"));
  EXPECT_EQ(call("set_phrase_favorite", R"({"id":987654,"favorite":true})"), err("phrase 987654 not found"));
  EXPECT_EQ(call("delete_phrase", R"({"id":)" + id + "}"), ok("null"));
  const auto remaining = phrases::get_phrases(h.manager());
  ASSERT_TRUE(remaining.ok());
  for (const auto& record : *remaining) EXPECT_NE(record.id, last_id);
}

TEST_F(PhraseCommandBridgeTest, FieldCommandsSaveOnlyWithoutErrors) {
  manage_all();
  const auto before = settings::get_settings(h.app());
  const ReplyBody refused = call("change_field_commands_setting", R"({"next":["comma"],"previous":["go back"]})");
  ASSERT_TRUE(refused.ok) << refused.text;
  EXPECT_NE(refused.text.find(R"("saved":false)"), std::string::npos) << refused.text;
  EXPECT_NE(refused.text.find(R"("direction":"next")"), std::string::npos) << refused.text;
  EXPECT_EQ(settings::get_settings(h.app()).field_next_commands, before.field_next_commands);

  const ReplyBody saved = call("change_field_commands_setting", R"({"next":["jump ahead"],"previous":["go back"]})");
  EXPECT_NE(saved.text.find(R"("saved":true)"), std::string::npos) << saved.text;
  EXPECT_EQ(settings::get_settings(h.app()).field_next_commands, std::vector<std::string>{"jump ahead"});
  const ReplyBody checked = call("check_field_commands", R"({"next":["x y"],"previous":[]})");
  EXPECT_NE(checked.text.find(R"("saved":false)"), std::string::npos) << checked.text;

  const ReplyBody reset = call("reset_field_commands_setting");
  EXPECT_TRUE(reset.text.starts_with(R"({"next":["next field","next blank"],"previous":["previous field",)"
                                     R"("previous blank"],)"))
      << reset.text;
  EXPECT_EQ(settings::get_settings(h.app()).field_next_commands,
            (std::vector<std::string>{"next field", "next blank"}));
}

TEST_F(PhraseCommandBridgeTest, PackFromAFileIsPreviewedAppliedOrCancelled) {
  manage_all();
  EXPECT_EQ(call("pick_phrase_import_file", R"({"title":"Import","filterName":"Packs"})"), ok("null"));
  EXPECT_EQ(dialog->last_shown()->filter_name, "Packs");
  EXPECT_EQ(call("get_pending_phrase_import"), ok(R"({"preview":null,"error":null})"));

  const fs::path file = h.data_dir() / "pack.murmex.json";
  murmex::test_support::write_file(file, phrases::testing::pack_document(phrases::testing::pack_of("demo", {"ros", "hpi"})));
  dialog->answer(platform::PickedItem{file, "file://" + file.string()});
  const ReplyBody picked = call("pick_phrase_import_file", R"({"title":"Import","filterName":"Packs"})");
  ASSERT_TRUE(picked.ok) << picked.text;
  EXPECT_TRUE(picked.text.starts_with(R"({"token":1,"origin":"file","pack_id":"demo",)")) << picked.text;
  EXPECT_EQ(call("get_pending_phrase_import").text, R"({"preview":)" + picked.text + R"(,"error":null})");

  // A stale token changes nothing; with no choices, free shortcuts are added
  // and taken ones skipped.
  EXPECT_EQ(call("cancel_phrase_import", R"({"token":7})"), ok("null"));
  EXPECT_EQ(call("apply_phrase_import", R"({"token":1,"choices":[{"index":0,"action":"sideways"}]})").ok, false);
  EXPECT_EQ(call("apply_phrase_import", R"({"token":1,"choices":[]})"),
            ok(R"({"added":1,"replaced":0,"skipped":1,"renamed":[],"dropped_aliases":[]})"));
  EXPECT_EQ(call("get_pending_phrase_import"), ok(R"({"preview":null,"error":null})"));

  dialog->answer(platform::PickedItem{file, {}});
  ASSERT_TRUE(call("pick_phrase_import_file", R"({"title":"Import","filterName":"Packs"})").ok);
  EXPECT_EQ(call("apply_phrase_import", R"({"token":2,"choices":[{"index":1,"action":"keep_both"}]})"),
            ok(R"({"added":1,"replaced":0,"skipped":1,"renamed":[["hpi","hpi2"]],"dropped_aliases":[]})"));
}

TEST_F(PhraseCommandBridgeTest, DictionaryPacksAndOwnWords) {
  ASSERT_FALSE(fs::exists(dictionaries()));
  EXPECT_EQ(call("get_custom_dictionary_words"), ok("[]"));
  EXPECT_FALSE(fs::exists(dictionaries())) << "reading the words creates nothing";
  const ReplyBody packs = call("get_dictionary_packs");
  ASSERT_TRUE(packs.ok);
  EXPECT_TRUE(fs::is_directory(dictionaries()));

  murmex::test_support::write_file(dictionaries() / "cardio.txt", "stent\nangioplasty\n");
  EXPECT_EQ(call("set_dictionary_pack_enabled", R"({"id":"cardio","enabled":true})"), ok("null"));
  EXPECT_EQ(call("set_dictionary_pack_enabled", R"({"id":"cardio","enabled":true})"), ok("null"));
  EXPECT_EQ(settings::get_settings(h.app()).enabled_dictionary_packs, std::vector<std::string>{"cardio"});
  const ReplyBody reloaded = call("reload_dictionary_packs");
  EXPECT_NE(reloaded.text.find(R"({"id":"cardio","label":"Cardio","enabled":true,"term_count":2})"),
            std::string::npos)
      << reloaded.text;
  EXPECT_TRUE(phrases::current_dictionary_set().dictionary->contains("angioplasty"));

  EXPECT_EQ(call("add_custom_dictionary_word", R"({"word":"  "})"), err("Enter a word to add."));
  EXPECT_EQ(call("add_custom_dictionary_word", R"({"word":")" + std::string(61, 'a') + "\"}"),
            err("That word is too long (max 60 characters)."));
  EXPECT_EQ(call("add_custom_dictionary_word", R"({"word":"Xarelto"})"), ok(R"(["Xarelto"])"));
  EXPECT_EQ(call("add_custom_dictionary_word", R"({"word":"xarelto"})"), ok(R"(["Xarelto"])"));
  EXPECT_EQ(settings::get_settings(h.app()).enabled_dictionary_packs,
            (std::vector<std::string>{"cardio", "custom"}));
  EXPECT_EQ(call("remove_custom_dictionary_word", R"({"word":"nothing"})"), ok(R"(["Xarelto"])"));
  EXPECT_EQ(call("remove_custom_dictionary_word", R"({"word":"XARELTO"})"), ok("[]"));

  // This desktop cannot open folders; the folder is still made first.
  fs::remove_all(dictionaries());
  const ReplyBody opened = call("open_dictionaries_folder");
  EXPECT_TRUE(opened.text.starts_with("Failed to open dictionaries folder: ")) << opened.text;
  EXPECT_TRUE(fs::is_directory(dictionaries()));
}

TEST_F(PhraseCommandBridgeTest, TheDictionariesFolderTheyMakeIsTheUsersAloneAlsoWhenLeftOpen) {
  const fs::path data = dictionaries().parent_path();
  for (const char* command : {"get_dictionary_packs", "open_dictionaries_folder"}) {
    SCOPED_TRACE(command);
    murmex::test_support::ScopedUmask usual(022);
    fs::create_directories(dictionaries());
    for (const auto& folder : {data, dictionaries()}) fs::permissions(folder, fs::perms(0755));
    (void)call(command);  // this desktop cannot open folders; the folder is made first all the same
    murmex::test_support::expect_users_alone({data, dictionaries()}, {});
  }
}

}  // namespace
}  // namespace murmex::commands
