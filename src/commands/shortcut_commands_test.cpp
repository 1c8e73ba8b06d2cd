// The shortcut module's page commands through the in-process bridge over the
// simulated desktop: the binding editor, key recording, the keyboard
// implementation, the log level, and the catalogue rows of the group.
#include "commands/shortcut_commands.h"

#include <gtest/gtest.h>

#include "commands/testing/pages.h"
#include "commands/command_groups.h"
#include "commands/command_table.h"
#include "commands/testing/catalogue_lines.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "settings/settings_service.h"
#include "shortcuts/shell_shortcuts.h"
#include "shortcuts/testing/shortcut_app.h"

namespace murmex::commands {
namespace {

using bridge::ReplyBody;
using settings::KeyboardImplementation;

using test_support::err;
using test_support::ok;

class ShortcutCommandsTest : public ::testing::Test {
 protected:
  ShortcutCommandsTest() {
    t.settings([](settings::AppSettings& s) { s.keyboard_implementation = KeyboardImplementation::Shell; });
  }
  // The module holds the handle, and so the registry that holds the module.
  ~ShortcutCommandsTest() override { t.app->state().clear(); }

  void manage() {
    module =
        shortcuts::ShortcutModule::create(*t.app, t.dictation, shortcuts::test_support::recording_actions(t.dictation));
    t.app->state().manage(module);
  }
  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call(std::move(name), args); }
  settings::AppSettings stored() const { return t.stored(); }
  bool registered(std::string_view key) const {
    const auto keys = t.registered_shortcuts();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }

  shortcuts::test_support::ShortcutApp t{"murmex-shortcut-commands"};
  std::shared_ptr<shortcuts::ShortcutModule> module;
  test_support::Pages pages{*t.app};
};

TEST_F(ShortcutCommandsTest, TheRegisteredModuleServesTheCommandsAndGoesWithTheRegistry) {
  EXPECT_EQ(call("initialize_shortcuts"),
            err("state not managed for field `module` on command `initialize_shortcuts`. You must call `.manage()` "
                "before using this command"));
  manage();
  EXPECT_EQ(call("initialize_shortcuts"), ok("null"));
  EXPECT_EQ(call("initialize_shortcuts"), ok("null"));
  EXPECT_TRUE(registered("control+Space"));

  std::weak_ptr<shortcuts::ShortcutModule> gone = module;
  module.reset();
  t.app->state().clear();
  EXPECT_TRUE(gone.expired());
}

TEST_F(ShortcutCommandsTest, BindingEditorRepliesAndRejections) {
  manage();
  ASSERT_EQ(call("initialize_shortcuts"), ok("null"));

  EXPECT_EQ(call("clear_binding", R"({"id":"transcribe"})"), err("The transcribe shortcut can't be removed"));
  EXPECT_TRUE(registered("control+Space"));
  EXPECT_EQ(call("clear_binding", R"({"id":"transcribe_with_post_process"})"),
            ok(R"({"success":true,"binding":{"id":"transcribe_with_post_process","name":"Transcribe with )"
               R"(Post-Processing","description":"Converts your speech into text and applies AI post-processing.",)"
               R"("default_binding":"ctrl+shift+space","current_binding":""},"error":null})"));
  EXPECT_EQ(stored().bindings.at("transcribe_with_post_process").current_binding, "");

  const std::pair<std::string_view, ReplyBody> cases[] = {
      {R"({"id":"transcribe","binding":"   "})", err("Binding cannot be empty")},
      {R"({"id":"nope","binding":"ctrl+k"})",
       ok(R"({"success":false,"binding":null,"error":"Binding with id 'nope' not found in defaults"})")},
      {R"({"id":"transcribe","binding":"q"})", err(shortcuts::kShortcutNeedsModifier)},
      {R"({"id":"transcribe"})",
       err("invalid args `binding` for command `change_binding`: command change_binding missing required key binding")},
  };
  for (const auto& [args, reply] : cases) EXPECT_EQ(call("change_binding", args), reply) << args;
  EXPECT_EQ(stored().bindings.at("transcribe").current_binding, "ctrl+space");

  // "cancel" is stored as sent and registered only while dictating.
  const auto before = t.registered_shortcuts();
  ASSERT_TRUE(call("change_binding", R"({"id":"cancel","binding":"ctrl+q"})").ok);
  EXPECT_EQ(stored().bindings.at("cancel").current_binding, "ctrl+q");
  EXPECT_EQ(t.registered_shortcuts(), before);

  const ReplyBody reset = call("reset_binding", R"({"id":"clear_fields"})");
  EXPECT_TRUE(reset.text.starts_with(R"({"success":true,"binding":{"id":"clear_fields")")) << reset.text;
  EXPECT_EQ(stored().bindings.at("clear_fields").current_binding, "");
  for (const char* name : {"reset_binding", "clear_binding"}) {
    EXPECT_EQ(call(name, R"({"id":"nope"})"), err("Binding with id 'nope' not found")) << name;
  }
}

TEST_F(ShortcutCommandsTest, SuspendAndResumeTakeTheHotkeyOutOfServiceAndBack) {
  manage();
  ASSERT_EQ(call("initialize_shortcuts"), ok("null"));
  EXPECT_EQ(call("suspend_binding", R"({"id":"transcribe"})"), ok("null"));
  EXPECT_FALSE(registered("control+Space"));
  EXPECT_EQ(call("resume_binding", R"({"id":"transcribe"})"), ok("null"));
  EXPECT_TRUE(registered("control+Space"));
  EXPECT_EQ(call("suspend_binding", R"({"id":"nope"})"), ok("null"));
  // Key recording belongs to the hook implementation only.
  EXPECT_EQ(call("start_brisko_keys_recording", R"({"bindingId":"transcribe"})"),
            err("brisko-keys is not the active keyboard implementation"));
}

TEST_F(ShortcutCommandsTest, SwitchingTheKeyboardImplementationRepliesItsResult) {
  manage();
  ASSERT_EQ(call("initialize_shortcuts"), ok("null"));
  EXPECT_EQ(call("change_keyboard_implementation_setting", R"({"implementation":"brisko_keys"})"),
            ok(R"({"success":true,"reset_bindings":[]})"));
  EXPECT_EQ(stored().keyboard_implementation, KeyboardImplementation::BriskoKeys);
  EXPECT_FALSE(registered("control+Space"));
  EXPECT_EQ(call("start_brisko_keys_recording", R"({"bindingId":"transcribe"})"), ok("null"));
  EXPECT_EQ(call("stop_brisko_keys_recording"), ok("null"));
}

TEST_F(ShortcutCommandsTest, ExternalPostProcessingModelsAreRefusedForEveryProvider) {
  for (const char* args : {R"({"providerId":""})", R"({"providerId":"openai"})"}) {
    EXPECT_EQ(call("fetch_post_process_models", args),
              err("External AI post-processing is not included in this edition. Text stays on this computer."));
  }
  // The provider is read first: a call without one gets the argument error.
  EXPECT_EQ(call("fetch_post_process_models", R"({"provider_id":"openai"})"),
            err("invalid args `providerId` for command `fetch_post_process_models`: command "
                "fetch_post_process_models missing required key providerId"));
}

TEST_F(ShortcutCommandsTest, LogLevelTakesNamesAndNumbersAndSetsTheFileLevelAtOnce) {
  struct Case {
    const char* args;
    settings::LogLevel stored;
    log::Level file;
  };
  const Case cases[] = {
      {R"({"level":1})", settings::LogLevel::Trace, log::Level::Trace},
      {R"({"level":"warn"})", settings::LogLevel::Warn, log::Level::Warn},
      {R"({"level":5})", settings::LogLevel::Error, log::Level::Error},
      {R"({"level":"debug"})", settings::LogLevel::Debug, log::Level::Debug},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("set_log_level", c.args), ok("null")) << c.args;
    EXPECT_EQ(stored().log_level, c.stored) << c.args;
    EXPECT_EQ(log::file_log_level(), c.file) << c.args;
  }
  for (const char* args : {R"({"level":6})", R"({"level":"verbose"})", R"({"level":null})"}) {
    const ReplyBody refused = call("set_log_level", args);
    EXPECT_TRUE(refused.text.starts_with("invalid args `level` for command `set_log_level`: ")) << refused.text;
    EXPECT_EQ(stored().log_level, settings::LogLevel::Debug);
    EXPECT_EQ(log::file_log_level(), log::Level::Debug);
  }
  log::set_file_log_level(log::Level::Info);
}

TEST(ShortcutCommandRows, CatalogueEntries) {
  const std::vector<std::string> expected = {
      "change_binding sync (id: string, binding: string) -> BindingResponse | error",
      "reset_binding sync (id: string) -> BindingResponse | error",
      "clear_binding sync (id: string) -> BindingResponse | error",
      "fetch_post_process_models async (provider_id: string) -> string[] | error",
      "suspend_binding sync (id: string) -> null | error",
      "resume_binding sync (id: string) -> null | error",
      "change_keyboard_implementation_setting sync (implementation: string) -> ImplementationChangeResult | error",
      "start_brisko_keys_recording sync (binding_id: string) -> null | error",
      "stop_brisko_keys_recording sync () -> null | error",
      "set_log_level sync (level: LogLevel) -> null | error",
      "initialize_shortcuts sync () -> null | error",
  };
  EXPECT_EQ(test_support::catalogue_lines(shortcut_rows()), expected);

  bridge::TypeRegistry types;
  (void)program_command_table().collect_command_types(types);
  const bridge::NamedTypeDefinition* result = types.find("ImplementationChangeResult");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->doc, "Result of changing keyboard implementation");
  EXPECT_EQ(result->fields.at(1).doc, "List of binding IDs that were reset to defaults due to incompatibility");
}

}  // namespace
}  // namespace murmex::commands
