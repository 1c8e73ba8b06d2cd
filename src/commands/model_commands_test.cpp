// The speech-model commands through the in-process bridge: their catalogue
// rows, the reply forms of the model records, managed state and argument
// errors, and each command's outcome with the texts and events the pages see.
#include "commands/model_commands.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/in_process.h"
#include "commands/command_groups.h"
#include "commands/command_table.h"
#include "commands/folder_commands.h"
#include "commands/testing/catalogue_lines.h"
#include "commands/testing/pages.h"
#include "common/json_record.h"
#include "common/runtime.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "platform/sim/sim_process_launcher.h"
#include "settings/settings_service.h"
#include "transcription/transcription_manager.h"

namespace murmex::commands {
namespace {

namespace fs = std::filesystem;
using bridge::ReplyBody;
using models::test_support::write_file;

using test_support::err;
using test_support::ok;

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

class ModelCommandBridgeTest : public ::testing::Test {
 protected:
  ~ModelCommandBridgeTest() override { app->state().clear(); }

  // The managers, as start-up registers them. No speech library is loaded
  // here, so a model load fails with the service's own text.
  std::shared_ptr<models::ModelManager> manage_all() {
    auto manager = models::ModelManager::create(*app);
    EXPECT_TRUE(manager.ok());
    app->state().manage(*manager);
    app->state().manage(transcription::TranscriptionManager::create(*app, *manager));
    return *manager;
  }

  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call_and_wait(std::move(name), args); }

  models::test_support::ModelTestApp t{"murmex-model-commands"};
  std::shared_ptr<platform::sim::SimProcessLauncher> launcher = std::make_shared<platform::sim::SimProcessLauncher>();
  std::unique_ptr<AppHandle> app = [this] {
    platform::Platform platform = t.app->platform();
    platform.launcher = launcher;
    return std::make_unique<AppHandle>(std::move(platform), t.clock, t.stores);
  }();
  Runtime runtime{RuntimeOptions{2, 8}};
  bridge::Bridge bridge{std::shared_ptr<const AppHandle>(app.get(), [](const AppHandle*) {}),
                        program_command_table(), {}, &runtime};
  bridge::InProcessTransport pages{bridge};
};

TEST(ModelCommandCatalogue, RowsKindsParametersAndResults) {
  bridge::TypeRegistry types;
  EXPECT_EQ(test_support::catalogue_lines(model_command_rows(), types),
            (std::vector<std::string>{
                "get_available_models async () -> ModelInfo[] | error",
                "get_model_info async (model_id: string) -> ModelInfo? | error",
                "download_model async (model_id: string) -> null | error",
                "delete_model async (model_id: string) -> null | error",
                "cancel_download async (model_id: string) -> null | error",
                "set_active_model async (model_id: string) -> null | error",
                "get_current_model async () -> string | error",
                "get_transcription_model_status async () -> string? | error",
                "is_model_loading async () -> bool | error",
                "rescan_local_models async () -> null | error",
                "get_model_licenses sync () -> ModelLicense[]",
                "open_models_dir sync () -> null | error",
                "get_default_model_status sync () -> DefaultModelStatus",
                "download_default_model async () -> bool | error",
            }));
  for (const auto& row : model_command_rows()) EXPECT_FALSE(row.doc.empty()) << row.name;

  // The records: fields in the order their replies write them, none optional.
  const std::pair<const char*, std::vector<std::string>> records[] = {
      {"ModelLicense", {"repo_id: string", "name: string", "base_model: string?", "license: string",
                        "license_url: string?", "attribution: string", "bundled: bool"}},
      {"DefaultModelStatus", {"installed: bool", "shipped: bool", "downloading: bool", "downloaded_bytes: u64",
                              "total_bytes: u64", "source_host: string"}},
      {"ModelInfo", {"id: string", "name: string", "description: string", "filename: string",
                     "source: ModelSource", "size_mb: u64", "is_downloaded: bool", "is_downloading: bool",
                     "partial_size: u64", "is_directory: bool", "engine_type: EngineType", "accuracy_score: f32",
                     "speed_score: f32", "supports_translation: bool", "is_recommended: bool",
                     "supported_languages: string[]", "supports_language_selection: bool", "is_custom: bool",
                     "is_bundled: bool", "supports_streaming: bool", "supports_language_detection: bool"}},
  };
  for (const auto& [name, fields] : records) {
    const bridge::NamedTypeDefinition* record = types.find(name);
    ASSERT_NE(record, nullptr) << name;
    std::vector<std::string> lines;
    for (const auto& field : record->fields) {
      EXPECT_FALSE(field.optional) << field.name;
      lines.push_back(field.name + ": " + test_support::type_text(field.type));
    }
    EXPECT_EQ(lines, fields) << name;
  }
  EXPECT_EQ(types.find("ModelLicense")->doc,
            "License and attribution for one offered speech model, for the Open-source licenses view");
  const bridge::NamedTypeDefinition* source = types.find("ModelSource");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->variants.size(), 3u);
  EXPECT_EQ(source->variants[0].fields.size(), 2u);
  EXPECT_EQ(source->variants[2].payload, bridge::VariantDefinition::Payload::None);
  EXPECT_EQ(types.find("EngineType")->variants.size(), 8u);
}

TEST_F(ModelCommandBridgeTest, CommandsNeedTheirManagedServicesAndTheirModelId) {
  EXPECT_EQ(call("get_available_models"),
            err("state not managed for field `modelManager` on command `get_available_models`. You must call "
                "`.manage()` before using this command"));
  auto manager = models::ModelManager::create(*app);
  ASSERT_TRUE(manager.ok());
  app->state().manage(*manager);
  EXPECT_EQ(call("delete_model", R"({"modelId":"small"})"),
            err("state not managed for field `transcriptionManager` on command `delete_model`. You must call "
                "`.manage()` before using this command"));
  app->state().manage(transcription::TranscriptionManager::create(*app, *manager));
  EXPECT_EQ(call("set_active_model", R"({"model_id":"small"})"),
            err("invalid args `modelId` for command `set_active_model`: command set_active_model missing required "
                "key modelId"));
  EXPECT_FALSE(call("get_model_info", R"({"modelId":7})").ok);
  EXPECT_EQ(settings::get_settings(*app).selected_model, "");
}

TEST_F(ModelCommandBridgeTest, ListsAndRecordsReplyInTheirPageForm) {
  auto manager = manage_all();
  const ReplyBody list = call("get_available_models");
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_EQ(list.text, models::model_list_json(manager->list_available_models()));
  EXPECT_TRUE(list.text.starts_with(R"([{"id":")")) << list.text.substr(0, 40);

  EXPECT_EQ(call("get_model_info", R"({"modelId":"small"})"),
            ok(json::to_text<models::ModelInfo>(*manager->lookup_model_info("small"))));
  EXPECT_EQ(call("get_model_info", R"({"modelId":"no-such-model"})"), ok("null"));

  const ReplyBody licences = call("get_model_licenses");
  ASSERT_TRUE(licences.ok);
  const auto rows = models::get_model_licenses();
  EXPECT_EQ(licences.text, json::to_text<std::vector<models::ModelLicense>>(rows));
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows[0].bundled);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_FALSE(rows[i].bundled) << rows[i].repo_id;

  // An interrupted first-run download shows as its partial file.
  const auto& spec = manager->default_spec();
  write_file(t.models_dir() / "default" / (spec.filename + ".partial"), std::string(1234, 'x'));
  const ReplyBody status = call("get_default_model_status");
  ASSERT_TRUE(status.ok) << status.text;
  EXPECT_TRUE(status.text.starts_with(R"({"installed":false,"shipped":false,"downloading":false,)"
                                      R"("downloaded_bytes":1234,"total_bytes":)"))
      << status.text;
}

TEST_F(ModelCommandBridgeTest, SelectionCommandsFollowTheStoreAndTheLoadedModel) {
  auto manager = manage_all();
  EXPECT_EQ(call("get_current_model"), ok(R"("")"));
  EXPECT_EQ(call("get_transcription_model_status"), ok("null"));
  EXPECT_EQ(call("is_model_loading"), ok("true"));

  EXPECT_EQ(call("set_active_model", R"({"modelId":"nope"})"), err("Model not found: nope"));
  EXPECT_EQ(call("set_active_model", R"({"modelId":"small"})"), err("Model not downloaded: small"));
  EXPECT_EQ(settings::get_settings(*app).selected_model, "");

  // Models that unload at once are only selected, never loaded.
  write_file(t.models_dir() / "ggml-small.bin", "w");
  manager->refresh_download_state();
  ASSERT_TRUE(settings::update_settings(*app, [](settings::AppSettings& s) {
    s.model_unload_timeout = settings::ModelUnloadTimeout::Immediately;
  }));
  EXPECT_EQ(call("set_active_model", R"({"modelId":"small"})"), ok("null"));
  EXPECT_EQ(call("get_current_model"), ok(R"("small")"));
  ASSERT_EQ(t.events->count("model-state-changed"), 1u);
  EXPECT_EQ(t.events->named("model-state-changed")[0].payload_json,
            R"({"event_type":"selection_changed","model_id":"small","model_name":"Whisper Small","error":null})");
  EXPECT_EQ(call("get_transcription_model_status"), ok("null"));
  EXPECT_EQ(call("is_model_loading"), ok("true"));

  // A load that fails replies its text and puts the previous choice back.
  ASSERT_TRUE(settings::update_settings(*app, [](settings::AppSettings& s) {
    s.model_unload_timeout = settings::ModelUnloadTimeout::Min5;
  }));
  write_file(t.models_dir() / "whisper-medium-q4_1.bin", "w");
  manager->refresh_download_state();
  const ReplyBody failed = call("set_active_model", R"({"modelId":"medium"})");
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.text.empty());
  EXPECT_EQ(call("get_current_model"), ok(R"("small")"));
  EXPECT_EQ(call("is_model_loading"), ok("true"));
}

TEST_F(ModelCommandBridgeTest, DownloadDeleteAndCancelReplyWithTheirTextsAndEvents) {
  auto manager = manage_all();
  EXPECT_EQ(call("download_model", R"({"modelId":"nope"})"), err("Model not found: nope"));
  ASSERT_EQ(t.events->count("model-download-failed"), 1u);
  EXPECT_EQ(t.events->named("model-download-failed")[0].payload_json,
            R"({"model_id":"nope","error":"Model not found: nope"})");

  EXPECT_EQ(call("delete_model", R"({"modelId":"nope"})"), err("Model not found: nope"));
  EXPECT_EQ(call("delete_model", R"({"modelId":"small"})"), err("No model files found to delete"));
  EXPECT_EQ(t.events->count("model-deleted"), 0u);

  // A partial file alone is something to delete.
  write_file(t.models_dir() / "ggml-small.bin.partial", "part");
  EXPECT_EQ(call("delete_model", R"({"modelId":"small"})"), ok("null"));
  EXPECT_FALSE(fs::exists(t.models_dir() / "ggml-small.bin.partial"));
  ASSERT_EQ(t.events->count("model-deleted"), 1u);
  EXPECT_EQ(t.events->named("model-deleted")[0].payload_json, quoted("small"));

  // Cancelling what does not download still refreshes and tells the pages; it
  // is never an error.
  write_file(t.models_dir() / "whisper-medium-q4_1.bin.partial", "12345");
  EXPECT_EQ(call("cancel_download", R"({"modelId":"medium"})"), ok("null"));
  EXPECT_EQ(call("cancel_download", R"({"modelId":"medium"})"), ok("null"));
  EXPECT_EQ(t.events->count("model-download-cancelled"), 2u);
  EXPECT_EQ(manager->lookup_model_info("medium")->partial_size, 5u);
  EXPECT_TRUE(fs::exists(t.models_dir() / "whisper-medium-q4_1.bin.partial"));
}

TEST_F(ModelCommandBridgeTest, RescanPicksUpDroppedModelsAndTheFolderOpensCreatedWhenMissing) {
  auto manager = manage_all();
  write_file(t.models_dir() / "my-voice.bin", "ggml");
  EXPECT_FALSE(manager->lookup_model_info("my-voice").has_value());
  EXPECT_EQ(call("rescan_local_models"), ok("null"));
  EXPECT_TRUE(manager->lookup_model_info("my-voice").has_value());
  EXPECT_GE(t.events->count("models-updated"), 1u);

  fs::remove_all(t.models_dir());
  EXPECT_EQ(call("open_models_dir"), ok("null"));
  EXPECT_TRUE(fs::is_directory(t.models_dir()));
  EXPECT_EQ(launcher->opened_uris(), std::vector<std::string>{file_uri(t.models_dir())});
  launcher->fail_with("no handler");
  EXPECT_EQ(call("open_models_dir"), err("Failed to open models folder: no handler"));
  // Something in the way of the folder.
  fs::remove_all(t.models_dir());
  write_file(t.models_dir(), "a file");
  const ReplyBody blocked = call("open_models_dir");
  EXPECT_TRUE(blocked.text.starts_with("Failed to create models folder: ")) << blocked.text;
}

}  // namespace
}  // namespace murmex::commands
