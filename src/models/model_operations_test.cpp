// The model operations behind the page commands, with a transcription
// service double: choosing the active model, the questions about the
// selection, cancellation, deletion of each kind of model, the rescan and the
// licence rows.
#include "models/model_operations.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json_record.h"
#include "common/log.h"
#include "common/testing/http_test_server.h"
#include "common/testing/log_capture.h"
#include "common/testing/network_overrides.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "models/testing/fake_transcription.h"
#include "models/testing/model_test_app.h"
#include "models/transcription_port.h"
#include "settings/settings_service.h"
#include "models/testing/registry_entry.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using test_support::ModelTestApp;
using test_support::write_file;
using ::testing::HasSubstr;

using test_support::kCommit;

using test_support::FakeTranscription;

class ModelCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { manager = *ModelManager::create(*t.app); }
  settings::AppSettings stored() const { return settings::get_settings(*t.app); }
  void store(const std::function<void(settings::AppSettings&)>& change) {
    ASSERT_TRUE(settings::update_settings(*t.app, change));
  }

  ModelTestApp t;
  std::shared_ptr<ModelManager> manager;
  FakeTranscription transcription;
};

TEST_F(ModelCommandsTest, SwitchingLoadsTheChosenModel) {
  write_file(t.models_dir() / "ggml-small.bin", "w");
  manager->refresh_download_state();
  store([](settings::AppSettings& s) { s.selected_model = "medium"; });
  ASSERT_TRUE(switch_active_model(*manager, transcription, "small").ok());
  EXPECT_EQ(transcription.loads, std::vector<std::string>{"small"});
  EXPECT_EQ(stored().selected_model, "small");
  EXPECT_TRUE(stored().onboarding_completed);
  EXPECT_FALSE(transcription.loading());
  EXPECT_EQ(get_current_model(*manager), "small");
  EXPECT_EQ(get_transcription_model_status(transcription), "small");
  EXPECT_FALSE(is_model_loading(transcription));
}

TEST_F(ModelCommandsTest, SwitchingRefusals) {
  store([](settings::AppSettings& s) { s.selected_model = "medium"; });
  auto unknown = switch_active_model(*manager, transcription, "nope");
  EXPECT_EQ(unknown.error(), "Model not found: nope");
  const std::string curated = "brisko-computer/whisper-small-gguf/whisper-small-Q8_0.gguf";
  auto absent = switch_active_model(*manager, transcription, curated);
  EXPECT_EQ(absent.error(), "Model not downloaded: " + curated);
  EXPECT_EQ(stored().selected_model, "medium");
  EXPECT_FALSE(stored().onboarding_completed);
  EXPECT_TRUE(transcription.loads.empty());
  EXPECT_EQ(transcription.releases, 2) << "the loading flag is released on every way out";
}

TEST_F(ModelCommandsTest, UnloadImmediatelyOnlyAnnouncesTheSelection) {
  write_file(t.models_dir() / "ggml-small.bin", "w");
  manager->refresh_download_state();
  store([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Immediately; });
  log::ScopedCapture logs(log::Level::Info);
  ASSERT_TRUE(switch_active_model(*manager, transcription, "small").ok());
  EXPECT_TRUE(transcription.loads.empty());
  EXPECT_EQ(stored().selected_model, "small");
  auto changed = t.events->named("model-state-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload_json,
            R"({"event_type":"selection_changed","model_id":"small","model_name":"Whisper Small","error":null})");
  EXPECT_EQ(logs->find("Model selection changed to small (not loading — unload set to Immediately).").size(), 1u);
}

TEST_F(ModelCommandsTest, AFailedLoadPutsThePreviousChoiceBack) {
  write_file(t.models_dir() / "ggml-small.bin", "w");
  manager->refresh_download_state();
  store([](settings::AppSettings& s) {
    s.selected_model = "medium";
    s.onboarding_completed = false;
    s.history_limit = 7;
  });
  transcription.failure = "Model not available: small";
  // A change made by someone else during the load survives.
  std::promise<void> release;
  std::shared_future<void> hold = release.get_future().share();
  transcription.hold = &hold;
  std::promise<void> entered;
  transcription.entered = &entered;
  auto running = std::async(std::launch::async, [&] { return switch_active_model(*manager, transcription, "small"); });
  entered.get_future().wait();
  auto second = switch_active_model(*manager, transcription, "small");
  EXPECT_EQ(second.error(), "Model load already in progress");
  store([](settings::AppSettings& s) { s.history_limit = 9; });
  release.set_value();
  auto done = running.get();
  EXPECT_EQ(done.error(), "Model not available: small");
  EXPECT_EQ(stored().selected_model, "medium");
  EXPECT_FALSE(stored().onboarding_completed);
  EXPECT_EQ(stored().history_limit, 9u);
}

TEST_F(ModelCommandsTest, QuestionsAboutTheSelectionAndTheList) {
  EXPECT_EQ(get_current_model(*manager), "");
  EXPECT_EQ(get_transcription_model_status(transcription), std::nullopt);
  EXPECT_TRUE(is_model_loading(transcription));
  EXPECT_FALSE(get_model_info(*manager, "nope").has_value());
  EXPECT_EQ(get_model_info(*manager, "small")->name, "Whisper Small");
  EXPECT_EQ(get_available_models(*manager).size(), 9u);
}

TEST_F(ModelCommandsTest, CancellingWithoutADownload) {
  log::ScopedCapture logs(log::Level::Warn);
  cancel_download_command(*manager, "small");
  cancel_download_command(*manager, "small");
  EXPECT_EQ(logs->find("No active download found for: small").size(), 2u);
  EXPECT_EQ(t.events->named("model-download-cancelled").size(), 2u);
  EXPECT_EQ(t.events->named("model-download-cancelled")[0].payload_json, "\"small\"");
  cancel_download_command(*manager, "no-such-model");
  EXPECT_EQ(t.events->named("model-download-cancelled").size(), 3u);
}

TEST_F(ModelCommandsTest, DeletingEachKindOfModel) {
  // A single-file model with a partial file beside it; the selected one.
  write_file(t.models_dir() / "ggml-small.bin", "w");
  write_file(t.models_dir() / "ggml-small.bin.partial", "p");
  // A directory model; one with only a partial file; one whose place holds a stray file.
  write_file(t.models_dir() / "moonshine-base" / "model.onnx", "m");
  write_file(t.models_dir() / "sense-voice-int8.partial", "p");
  write_file(t.models_dir() / "giga-am-v3-int8", "stray");
  // A custom model and a hub model.
  write_file(t.models_dir() / "mine.gguf", test_support::speech_gguf("Mine"));
  const auto whisper_id = std::string("brisko-computer/whisper-small-gguf/whisper-small-Q8_0.gguf");
  const auto whisper = *manager->lookup_model_info(whisper_id);
  const auto& hub = std::get<HuggingFaceSource>(whisper.source);
  test_support::add_cached_file(t.cache_root(), hub.repo_id, "main", kCommit, whisper.filename, "w");
  test_support::add_cached_file(t.cache_root(), hub.repo_id, "other", "1111111111111111111111111111111111111111",
                                "extra.gguf", "x");
  manager->rescan_models();
  store([](settings::AppSettings& s) { s.selected_model = "small"; });

  ASSERT_TRUE(delete_model_command(*manager, transcription, "small").ok());
  EXPECT_EQ(transcription.unloads, 1);
  EXPECT_EQ(stored().selected_model, "");
  EXPECT_FALSE(fs::exists(t.models_dir() / "ggml-small.bin"));
  EXPECT_FALSE(fs::exists(t.models_dir() / "ggml-small.bin.partial"));
  EXPECT_FALSE(manager->lookup_model_info("small")->is_downloaded);

  ASSERT_TRUE(delete_model_command(*manager, transcription, "moonshine-base").ok());
  EXPECT_FALSE(fs::exists(t.models_dir() / "moonshine-base"));
  ASSERT_TRUE(delete_model_command(*manager, transcription, "sense-voice-int8").ok());
  EXPECT_FALSE(fs::exists(t.models_dir() / "sense-voice-int8.partial"));
  auto stray = delete_model_command(*manager, transcription, "gigaam-v3-e2e-ctc");
  EXPECT_EQ(stray.error(), "No model files found to delete");
  EXPECT_TRUE(fs::exists(t.models_dir() / "giga-am-v3-int8"));

  ASSERT_TRUE(manager->lookup_model_info("mine").has_value());
  ASSERT_TRUE(delete_model_command(*manager, transcription, "mine").ok());
  EXPECT_FALSE(manager->lookup_model_info("mine").has_value());
  for (const auto& m : get_available_models(*manager)) EXPECT_NE(m.id, "mine");

  ASSERT_TRUE(manager->lookup_model_info(whisper_id)->is_downloaded);
  ASSERT_TRUE(delete_model_command(*manager, transcription, whisper_id).ok());
  EXPECT_FALSE(fs::exists(t.cache_root() / "models--brisko-computer--whisper-small-gguf"))
      << "the whole repository folder goes, every revision with it";
  EXPECT_FALSE(manager->lookup_model_info(whisper_id)->is_downloaded);
  EXPECT_EQ(delete_model_command(*manager, transcription, whisper_id).error(), "No model files found to delete");

  EXPECT_EQ(delete_model_command(*manager, transcription, "turbo").error(), "No model files found to delete");
  EXPECT_EQ(delete_model_command(*manager, transcription, "nope").error(), "Model not found: nope");
  std::vector<std::string> deleted;
  for (const auto& e : t.events->named("model-deleted")) deleted.push_back(e.payload_json);
  EXPECT_EQ(deleted, (std::vector<std::string>{"\"small\"", "\"moonshine-base\"", "\"sense-voice-int8\"", "\"mine\"",
                                               "\"" + whisper_id + "\""}));
  EXPECT_EQ(transcription.unloads, 1) << "only the selected model unloads";
}

TEST_F(ModelCommandsTest, TheDefaultModelCannotBeDeleted) {
  BundledModelSpec spec = bundled_model_spec();
  spec.size_bytes = 4;
  spec.extra_files.clear();
  write_file(t.resources_dir() / "resources" / "models" / spec.filename, "gguf");
  auto with_default = *ModelManager::create(*t.app, {.default_spec = &spec});
  const std::string id = spec.model_id();
  ASSERT_EQ(stored().selected_model, id);
  auto refused = delete_model_command(*with_default, transcription, id);
  EXPECT_EQ(refused.error(), "Parakeet Unified EN 0.6B is built into Murmex and can't be deleted");
  EXPECT_TRUE(fs::exists(t.resources_dir() / "resources" / "models" / spec.filename));
  EXPECT_EQ(stored().selected_model, "") << "the selection is cleared all the same";
  EXPECT_EQ(transcription.unloads, 1);
  EXPECT_TRUE(t.events->named("model-deleted").empty());
}

TEST_F(ModelCommandsTest, DeletingAModelCancelsItsDownloadFirst) {
  murmex::test_support::NetworkOverrides network = t.network_overrides();
  murmex::test_support::TestHttpServer server;
  murmex::test_support::Gate held;
  server.route("/m.bin", murmex::test_support::serve_content(std::string(100'000, 'm'),
                                                              {.hold_at = 10'000, .hold_gate = &held}));
  ModelInfo m;
  m.id = "m";
  m.filename = "m.bin";
  m.source = UrlSource{server.url("/m.bin"), std::nullopt};
  ASSERT_TRUE(models::test_support::insert_model(*manager, m));
  auto running = std::async(std::launch::async, [&] { return download_model_command(*manager, "m"); });
  ASSERT_TRUE(held.wait_for_waiters(1));
  auto deleting = std::async(std::launch::async, [&] { return delete_model_command(*manager, transcription, "m"); });
  // The download ends once data moves again; the deletion waits for it.
  held.open();
  EXPECT_TRUE(running.get().ok());
  auto deleted = deleting.get();
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_FALSE(fs::exists(t.models_dir() / "m.bin.partial"));
  EXPECT_FALSE(fs::exists(t.models_dir() / "m.bin"));
}

TEST_F(ModelCommandsTest, RescanCommand) {
  ASSERT_TRUE(rescan_local_models(*manager).ok());
  EXPECT_EQ(t.events->named("models-updated").size(), 1u);
}

TEST(ModelLicenses, RowsOfTheShippedCatalog) {
  auto rows = get_model_licenses();
  ASSERT_EQ(rows.size(), 46u);
  const auto& first = rows.front();
  EXPECT_EQ(first.repo_id, "brisko-computer/parakeet-unified-en-0.6b-gguf");
  EXPECT_TRUE(first.bundled);
  EXPECT_EQ(first.license, "nvidia-open-model-license");
  EXPECT_EQ(first.license_url,
            "https://www.nvidia.com/en-us/agreements/enterprise-software/nvidia-open-model-license/");
  EXPECT_EQ(first.attribution,
            "Parakeet Unified EN 0.6B is based on nvidia/parakeet-unified-en-0.6b (NVIDIA Open Model License). "
            "Converted to GGUF by brisko-computer (brisko-computer/parakeet-unified-en-0.6b-gguf). Licensed by NVIDIA "
            "Corporation under the NVIDIA Open Model License.");
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const ModelLicense& r) { return r.bundled; }), 1);
  for (const auto& row : rows) EXPECT_TRUE(row.license_url.has_value()) << row.repo_id;
}

TEST(ModelLicenses, RowsOfOtherCatalogs) {
  auto parsed = parse_catalog(R"({"models":[)"
                              R"({"id":"org/a","name":"A","description":"","languages":[],"license":"cc-by-4.0",)"
                              R"("capabilities":{"streaming":false,"translate":false,"lang_detect":false},)"
                              R"("files":[],"revision":"r","base_model":"up/a"},)"
                              R"({"id":"org/b","name":"B","description":"","languages":[],"license":" MIT ",)"
                              R"("capabilities":{"streaming":false,"translate":false,"lang_detect":false},)"
                              R"("files":[],"revision":"r"},)"
                              R"({"id":"org/c","name":"C","description":"","languages":[],"license":"apache-2.0",)"
                              R"("capabilities":{"streaming":false,"translate":false,"lang_detect":false},)"
                              R"("files":[],"revision":"r"}]})");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto rows = model_license_table(*parsed, "org/none");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].attribution, "A is based on up/a (CC BY 4.0). Converted to GGUF by brisko-computer (org/a).");
  EXPECT_EQ(rows[0].license_url, "https://creativecommons.org/licenses/by/4.0/legalcode");
  EXPECT_EQ(rows[1].license, " MIT ");
  EXPECT_FALSE(rows[1].license_url.has_value());
  EXPECT_EQ(rows[1].attribution, "B is based on org/b ( MIT ). Converted to GGUF by brisko-computer (org/b).");
  EXPECT_THAT(rows[2].attribution, HasSubstr("(Apache License 2.0)"));
  EXPECT_EQ(json::to_text<std::vector<ModelLicense>>({rows[1]}),
            R"([{"repo_id":"org/b","name":"B","base_model":null,"license":" MIT ","license_url":null,)"
            R"("attribution":"B is based on org/b ( MIT ). Converted to GGUF by brisko-computer (org/b).",)"
            R"("bundled":false}])");
  for (const auto& row : rows) EXPECT_FALSE(row.bundled);
}

}  // namespace
}  // namespace murmex::models
