// The program's command rows through the in-process bridge over the simulated
// desktop: wire keys, replies, managed state, stored settings and events, and
// the catalogue the pages' client is generated from.
#include "commands/command_table.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "audio/testing/sim_audio_app.h"
#include "commands/command_groups.h"
#include "commands/testing/catalogue_lines.h"
#include "commands/testing/pages.h"
#include "bridge/typescript.h"
#include "commands/folder_commands.h"
#include "commands/mic_test_commands.h"
#include "models/model_manager.h"
#include "transcription/transcription_manager.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_windows.h"
#include "settings/portable.h"
#include "common/runtime.h"
#include "common/utf8_path.h"
#include "settings/app_settings.h"
#include "settings/settings_service.h"
#include "settings/settings_writer.h"

namespace murmex::commands {
namespace {

using bridge::ReplyBody;
using platform::EventTarget;

using test_support::err;
using test_support::ok;

class CommandTableTest : public ::testing::Test {
 protected:
  // The recording manager keeps a copy of the handle, and so the registry it sits in.
  ~CommandTableTest() override { app->state().clear(); }

  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call(std::move(name), args); }
  settings::AppSettings stored() { return settings::get_settings(*app); }

  static std::unique_ptr<AppHandle> with_launcher(const audio::test_support::SimAudioApp& env,
                                                  std::shared_ptr<platform::ProcessLauncher> launcher,
                                                  std::shared_ptr<platform::WindowHost> windows) {
    platform::Platform platform = env.app->platform();
    platform.launcher = std::move(launcher);
    platform.windows = std::move(windows);
    return std::make_unique<AppHandle>(std::move(platform), env.clock, env.stores);
  }

  audio::test_support::SimAudioApp env{"murmex_command_table"};
  std::shared_ptr<platform::sim::SimProcessLauncher> launcher = std::make_shared<platform::sim::SimProcessLauncher>();
  std::shared_ptr<platform::sim::SimWindowHost> windows = std::make_shared<platform::sim::SimWindowHost>();
  std::unique_ptr<AppHandle> app = with_launcher(env, launcher, windows);
  test_support::Pages pages{*app};
};

TEST_F(CommandTableTest, DeviceChoicesStoreDefaultAsNoneAndAnyOtherNameAsSent) {
  struct Case {
    const char* setter;
    const char* getter;
    std::optional<std::string> settings::AppSettings::*field;
  };
  const Case cases[] = {
      {"set_selected_output_device", "get_selected_output_device", &settings::AppSettings::selected_output_device},
      {"set_clamshell_microphone", "get_clamshell_microphone", &settings::AppSettings::clamshell_microphone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    EXPECT_EQ(call(c.getter), ok(R"("default")"));
    EXPECT_EQ(call(c.setter, R"({"deviceName": "Default"})"), ok("null"));
    EXPECT_EQ(stored().*c.field, "Default");  // only the exact word means the system default
    EXPECT_EQ(call(c.getter), ok(R"("Default")"));
    EXPECT_EQ(call(c.setter, R"({"deviceName": "default"})"), ok("null"));
    EXPECT_EQ(stored().*c.field, std::nullopt);
    EXPECT_EQ(call(c.getter), ok(R"("default")"));
    // The wire key is the camelCase form of the declared name.
    EXPECT_EQ(call(c.setter, R"({"device_name": "USB"})"),
              err(fmt::format("invalid args `deviceName` for command `{}`: command {} missing required key deviceName",
                              c.setter, c.setter)));
    EXPECT_EQ(stored().*c.field, std::nullopt);
  }
}

TEST_F(CommandTableTest, DeviceListsAndRecordsReplyThroughTheirFieldTables) {
  audio::test_support::add_16k_mic(*env.host, "Desk \"A\"");
  EXPECT_EQ(call("get_available_microphones"),
            ok(R"([{"index":"default","name":"Default","is_default":true},)"
               R"({"index":"0","name":"Desk \"A\"","is_default":false}])"));
  EXPECT_EQ(call("check_custom_sounds"), ok(R"({"start":false,"stop":false})"));
  EXPECT_EQ(call("get_windows_microphone_permission_status"),
            ok(R"({"supported":true,"overall_access":"unknown","device_access":"unknown",)"
               R"("app_access":"unknown","desktop_app_access":"unknown"})"));
}

TEST_F(CommandTableTest, SettingsRecordRepliesMaskApiKeysAndDefaultsLeaveTheStoreAlone) {
  ASSERT_TRUE(settings::update_settings(*app, [](settings::AppSettings& s) {
    s.post_process_api_keys["openai"] = "sk-very-secret";
    s.selected_language = "de";
  }));
  const ReplyBody stored_reply = call("get_app_settings");
  ASSERT_TRUE(stored_reply.ok) << stored_reply.text;
  EXPECT_EQ(stored_reply.text, settings::app_settings_to_json_text(stored()));
  EXPECT_EQ(stored_reply.text.find("sk-very-secret"), std::string::npos);
  EXPECT_NE(stored_reply.text.find(R"("selected_language":"de")"), std::string::npos);

  const ReplyBody defaults = call("get_default_settings");
  ASSERT_TRUE(defaults.ok) << defaults.text;
  EXPECT_EQ(defaults.text,
            settings::app_settings_to_json_text(settings::get_default_settings(*app->platform().locale)));
  EXPECT_EQ(stored().selected_language, "de");
}

TEST_F(CommandTableTest, UnloadTimeoutReadsAStoredNameAndRefusesOthersWithTheReadersText) {
  EXPECT_EQ(call("set_model_unload_timeout", R"({"timeout": "min10"})"), ok("null"));
  EXPECT_EQ(stored().model_unload_timeout, settings::ModelUnloadTimeout::Min10);
  const ReplyBody refused = call("set_model_unload_timeout", R"({"timeout": "Min10"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with(
      "invalid args `timeout` for command `set_model_unload_timeout`: unknown variant `Min10`, expected one of"))
      << refused.text;
  EXPECT_EQ(stored().model_unload_timeout, settings::ModelUnloadTimeout::Min10);
}

TEST_F(CommandTableTest, ModelLoadStatusAndManualUnloadGoToTheTranscriptionManager) {
  EXPECT_EQ(call("get_model_load_status"),
            err("state not managed for field `transcriptionManager` on command `get_model_load_status`. You must "
                "call `.manage()` before using this command"));
  std::vector<models::OfferedModel> none;
  auto models = models::ModelManager::create(*app, {.offered = &none});
  ASSERT_TRUE(models.ok()) << models.error();
  app->state().manage(transcription::TranscriptionManager::create(*app, *models));

  EXPECT_EQ(call("get_model_load_status"), ok(R"({"is_loaded":false,"current_model":null})"));
  // Nothing loaded: still a success, and the pages hear of the unload each time.
  EXPECT_EQ(call("unload_model_manually"), ok("null"));
  EXPECT_EQ(call("unload_model_manually"), ok("null"));
  EXPECT_EQ(env.events->count("model-state-changed"), 2u);
}

TEST_F(CommandTableTest, UpdateCheckReachesEveryWindowOnlyWhenChecksAreOn) {
  EXPECT_EQ(call("trigger_update_check"), ok("null"));
  ASSERT_EQ(env.events->count("check-for-updates"), 1u);
  EXPECT_EQ(env.events->events().back().target, EventTarget::all_windows());
  EXPECT_EQ(env.events->events().back().payload_json, "null");

  ASSERT_TRUE(settings::update_settings(*app, [](settings::AppSettings& s) { s.update_checks_enabled = false; }));
  EXPECT_EQ(call("trigger_update_check"), ok("null"));
  EXPECT_EQ(env.events->count("check-for-updates"), 1u);
}

TEST_F(CommandTableTest, ShowingTheMainWindowRepliesNullWhateverHappens) {
  EXPECT_EQ(call("show_main_window_command"), ok("null"));  // no main window: logged only
  windows->add_window("main", {});
  EXPECT_EQ(call("show_main_window_command"), ok("null"));
  EXPECT_TRUE(windows->window("main")->visible);
  EXPECT_EQ(env.events->count("main-window-opened"), 1u);
}

TEST_F(CommandTableTest, RecorderCommandsNeedTheirManagedServices) {
  EXPECT_EQ(call("is_recording"),
            err("state not managed for field `audioManager` on command `is_recording`. You must call `.manage()` "
                "before using this command"));
  EXPECT_EQ(call("stop_microphone_test").ok, false);

  auto manager = AudioRecordingManager::create(*app, audio::RecordingHooks{});
  ASSERT_TRUE(manager.ok());
  app->state().manage(*manager);
  app->state().manage(std::make_shared<MicTestState>());
  EXPECT_EQ(call("is_recording"), ok("false"));
  // Without a running test a stop answers null and tells no window anything.
  EXPECT_EQ(call("stop_microphone_test"), ok("null"));
  EXPECT_EQ(env.events->count("mic-test-ended"), 0u);
  // No microphone: the recorder's own text, nothing added.
  EXPECT_EQ(call("start_microphone_test"), err("No input device found"));

  audio::test_support::add_16k_mic(*env.host, "Desk");
  EXPECT_EQ(call("start_microphone_test"), ok("null"));
  EXPECT_EQ(call("stop_microphone_test"), ok("null"));
  EXPECT_EQ(env.events->count("mic-test-ended"), 1u);
}

TEST_F(CommandTableTest, FolderOpenersOpenExistingFoldersOnlyAndNeverCreateThem) {
  const std::filesystem::path data = settings::app_data_dir(*app).value();
  const std::filesystem::path recordings = data / "recordings";
  std::filesystem::create_directories(data);

  const ReplyBody missing = call("open_recordings_folder");
  EXPECT_EQ(missing, err(fmt::format("Failed to open recordings folder: {}: No such file or directory", recordings.string())));
  EXPECT_FALSE(std::filesystem::exists(recordings));
  EXPECT_TRUE(launcher->opened_uris().empty());

  std::filesystem::create_directories(recordings);
  EXPECT_EQ(call("open_recordings_folder"), ok("null"));
  EXPECT_EQ(call("open_app_data_dir"), ok("null"));
  EXPECT_EQ(launcher->opened_uris(), (std::vector<std::string>{file_uri(recordings), file_uri(data)}));

  launcher->fail_with("no handler");
  EXPECT_EQ(call("open_app_data_dir"), err("Failed to open app data directory: no handler"));
  // This desktop has no log folder: the resolve failure carries the cause.
  const ReplyBody no_log = call("open_log_dir");
  EXPECT_TRUE(no_log.text.starts_with("Failed to get log directory: ")) << no_log.text;
  EXPECT_EQ(call("get_log_dir_path").text, no_log.text);
}

TEST(FileUri, EncodesEverythingButPlainCharactersAndSlashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/data", "file:///tmp/data"},
      {"/tmp/a b/\xC3\xBC%", "file:///tmp/a%20b/%C3%BC%25"},
      {"/x/#?;&=+'\"", "file:///x/%23%3F%3B%26%3D%2B%27%22"},
      {"C:/Users/Ann Lee", "file:///C:/Users/Ann%20Lee"},
#ifdef _WIN32
      {"C:\\Users\\Zo\xC3\xAB", "file:///C:/Users/Zo%C3%AB"},  // the system's own separators
#endif
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(file_uri(path_from_utf8(path)), uri) << path;
}

// The rows of this group as the catalogue gives them; the replies that can
// fail say so, as the pages' client must handle their error text.
TEST(CommandCatalogue, AudioAndSettingsRowsKeepTheirKindsParametersAndReplies) {
  const std::vector<std::string> expected = {
      "update_microphone_mode sync (always_on: bool) -> null | error",
      "get_microphone_mode sync () -> bool | error",
      "get_windows_microphone_permission_status sync () -> WindowsMicrophonePermissionStatus",
      "open_microphone_privacy_settings sync () -> null | error",
      "get_available_microphones sync () -> AudioDevice[] | error",
      "set_selected_microphone sync (device_name: string) -> null | error",
      "get_selected_microphone sync () -> string | error",
      "get_available_output_devices sync () -> AudioDevice[] | error",
      "set_selected_output_device sync (device_name: string) -> null | error",
      "get_selected_output_device sync () -> string | error",
      "play_test_sound async (sound_type: string) -> null",
      "check_custom_sounds sync () -> CustomSounds",
      "set_clamshell_microphone sync (device_name: string) -> null | error",
      "get_clamshell_microphone sync () -> string | error",
      "is_recording sync () -> bool",
      "start_microphone_test sync () -> null | error",
      "stop_microphone_test sync () -> null",
      "set_model_unload_timeout sync (timeout: ModelUnloadTimeout) -> null | error",
      "get_model_load_status sync () -> ModelLoadStatus | error",
      "unload_model_manually sync () -> null | error",
      "trigger_update_check sync () -> null | error",
      "show_main_window_command sync () -> null | error",
      "cancel_operation sync () -> null",
      "is_portable sync () -> bool",
      "get_app_dir_path sync () -> string | error",
      "get_app_settings sync () -> AppSettings | error",
      "get_default_settings sync () -> AppSettings | error",
      "get_log_dir_path sync () -> string | error",
      "open_recordings_folder sync () -> null | error",
      "open_log_dir sync () -> null | error",
      "open_app_data_dir sync () -> null | error",
  };
  EXPECT_EQ(test_support::catalogue_lines(audio_and_settings_rows()), expected);
}

TEST(CommandCatalogue, DescribesEveryRowAndTheWholeSettingsRecord) {
  bridge::TypeRegistry types;
  const auto signatures = program_command_table().collect_command_types(types);
  ASSERT_EQ(signatures.size(), program_command_rows().size());
  // Every named type is finished, and every field of a record has a type: a
  // member whose type nothing describes would reach the pages as `never`.
  for (const auto& [id, definition] : types.entries()) {
    ASSERT_TRUE(definition.has_value()) << id.name;
    for (const auto& field : definition->fields)
      EXPECT_FALSE(field.type.kind == bridge::TypeDescription::Kind::OneOf && field.type.items.empty())
          << id.name << "." << field.name;
  }

  const bridge::NamedTypeDefinition* record = types.find("AppSettings");
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->fields.size(), 77u);
  std::vector<std::string> required;
  for (const auto& field : record->fields)
    if (!field.optional) required.push_back(field.name);
  EXPECT_EQ(required, (std::vector<std::string>{"bindings", "push_to_talk", "audio_feedback", "external_script_path"}));
  // A named type is referred to, never inlined.
  EXPECT_EQ(record->fields[1].type.items[1].kind, bridge::TypeDescription::Kind::Reference);
  EXPECT_EQ(record->fields[1].type.items[1].reference.name, "ShortcutBinding");
  const bridge::NamedTypeDefinition* level = types.find("LogLevel");
  ASSERT_NE(level, nullptr);
  std::vector<std::string> names;
  for (const auto& v : level->variants) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"trace", "debug", "info", "warn", "error"}));

  const std::string client = bridge::typescript_client(program_command_table(), nullptr);
  EXPECT_NE(client.find("get_app_settings"), std::string::npos);
  EXPECT_NE(client.find("AppSettings"), std::string::npos);
}

}  // namespace
}  // namespace murmex::commands
