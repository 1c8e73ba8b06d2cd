// The registry's download flags following the disk, interrupted extractions,
// and the start-up selection of a usable model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "settings/settings_service.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using test_support::ModelTestApp;
using test_support::write_file;

const std::string kBundledId = bundled_model_spec().model_id();
using test_support::kCommit;

void set_selection(const AppHandle& app, std::string id, bool onboarded) {
  ASSERT_TRUE(settings::update_settings(app, [&](settings::AppSettings& s) {
    s.selected_model = std::move(id);
    s.onboarding_completed = onboarded;
  }));
}

TEST(RefreshDownloadState, FlagsFollowTheDisk) {
  ModelTestApp t;
  auto manager = *ModelManager::create(*t.app);
  // A file entry whose name exists as a folder counts; a leftover partial is reported.
  fs::create_directories(t.models_dir() / "ggml-small.bin");
  write_file(t.models_dir() / "ggml-small.bin.partial", std::string(1000, 'p'));
  // A directory entry whose name is a plain file does not count.
  write_file(t.models_dir() / "moonshine-base", "stray");
  write_file(t.models_dir() / "canary-1b-v2.partial", std::string(7, 'p'));
  fs::create_directories(t.models_dir() / "canary-180m-flash");
  // A hub entry counts when the cache holds its file at its revision or under main.
  const auto whisper = *manager->lookup_model_info(
      "brisko-computer/whisper-small-gguf/whisper-small-Q8_0.gguf");
  const auto& hub = std::get<HuggingFaceSource>(whisper.source);
  test_support::add_cached_file(t.cache_root(), hub.repo_id, "main", kCommit, whisper.filename, "w");
  {
    std::lock_guard lock(manager->registry()->mutex);
    for (auto& [id, m] : manager->registry()->models) m.is_downloading = true;
  }
  manager->refresh_download_state();
  auto get = [&](const std::string& id) { return *manager->lookup_model_info(id); };
  EXPECT_TRUE(get("small").is_downloaded);
  EXPECT_EQ(get("small").partial_size, 1000u);
  EXPECT_FALSE(get("moonshine-base").is_downloaded);
  EXPECT_TRUE(get("canary-180m-flash").is_downloaded);
  EXPECT_FALSE(get("canary-1b-v2").is_downloaded);
  EXPECT_EQ(get("canary-1b-v2").partial_size, 7u);
  EXPECT_TRUE(get(whisper.id).is_downloaded);
  EXPECT_FALSE(get(kBundledId).is_downloaded);
  for (const auto& m : manager->registry_snapshot()) EXPECT_FALSE(m.is_downloading) << m.id;
}

TEST(RefreshDownloadState, InterruptedExtractionsAreCleanedUnlessRunning) {
  ModelTestApp t;
  auto manager = *ModelManager::create(*t.app);
  const fs::path working = t.models_dir() / "sense-voice-int8.extracting";
  write_file(working / "part.onnx", "x");
  {
    std::lock_guard lock(manager->extracting_models()->mutex);
    manager->extracting_models()->ids.insert("sense-voice-int8");
  }
  manager->refresh_download_state();
  EXPECT_TRUE(fs::exists(working)) << "an extraction that runs keeps its folder";
  {
    std::lock_guard lock(manager->extracting_models()->mutex);
    manager->extracting_models()->ids.clear();
  }
  log::ScopedCapture logs(log::Level::Warn);
  manager->refresh_download_state();
  manager->refresh_download_state();
  EXPECT_FALSE(fs::exists(working));
  EXPECT_EQ(logs->find("Cleaning up interrupted extraction for model: sense-voice-int8").size(), 1u);
}

TEST(SelectBundledModel, ReplacesOnlyAnUnusableChoice) {
  BundledModelSpec spec = bundled_model_spec();
  spec.size_bytes = 10;
  spec.extra_files.clear();
  struct Case {
    const char* name;
    std::string selected;
    bool small_downloaded;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", false, kBundledId},
      {"unknown id", "gone", false, kBundledId},
      {"not downloaded", "small", false, kBundledId},
      {"downloaded", "small", true, "small"},
  };
  for (const auto& c : cases) {
    ModelTestApp t;
    write_file(t.resources_dir() / "resources" / "models" / spec.filename, std::string(10, 'x'));
    if (c.small_downloaded) write_file(t.models_dir() / "ggml-small.bin", "w");
    set_selection(*t.app, c.selected, true);
    ASSERT_TRUE(ModelManager::create(*t.app, {.default_spec = &spec}).ok());
    EXPECT_EQ(settings::get_settings(*t.app).selected_model, c.expected) << c.name;
  }
  // No default model located: nothing changes.
  ModelTestApp t;
  set_selection(*t.app, "small", false);
  auto manager = *ModelManager::create(*t.app);
  manager->select_bundled_model();
  EXPECT_EQ(settings::get_settings(*t.app).selected_model, "small");
}

TEST(AutoSelectModel, ClearsUnknownChoicesAndPicksTheFirstDownloadedAfterOnboarding) {
  {
    ModelTestApp t;
    set_selection(*t.app, "gone", false);
    log::ScopedCapture logs(log::Level::Debug);
    auto manager = *ModelManager::create(*t.app);
    EXPECT_EQ(settings::get_settings(*t.app).selected_model, "");
    EXPECT_EQ(logs->find("Selected model 'gone' not found in available models, clearing selection").size(), 1u);
    EXPECT_EQ(logs->find("Skipping model auto-selection until onboarding is complete").size(), 1u);
  }
  {
    // Several downloaded models: the first in list order, which is a ranked
    // catalog model ahead of a recommended legacy one.
    ModelTestApp t;
    set_selection(*t.app, "", true);
    write_file(t.models_dir() / "ggml-small.bin", "w");
    fs::create_directories(t.models_dir() / "parakeet-tdt-0.6b-v3-int8");
    const std::string v2 = "brisko-computer/parakeet-tdt-0.6b-v2-gguf/parakeet-tdt-0.6b-v2-Q8_0.gguf";
    const auto& v2_entry = *std::find_if(offered_models().begin(), offered_models().end(),
                                         [&](const OfferedModel& m) { return m.id == v2; });
    test_support::add_cached_file(t.cache_root(), v2_entry.source.repo_id, v2_entry.source.revision, kCommit,
                                  "parakeet-tdt-0.6b-v2-Q8_0.gguf", "w");
    log::ScopedCapture logs(log::Level::Info);
    auto manager = *ModelManager::create(*t.app);
    EXPECT_EQ(settings::get_settings(*t.app).selected_model, v2);
    EXPECT_FALSE(manager->lookup_model_info(v2)->is_recommended);
    EXPECT_TRUE(manager->lookup_model_info("parakeet-tdt-0.6b-v3")->is_recommended);
    EXPECT_EQ(logs->find("Auto-selecting model: " + v2 + " (Parakeet TDT 0.6B v2)").size(), 1u);
    EXPECT_EQ(logs->find("Successfully auto-selected model: " + v2).size(), 1u);
  }
  {
    // An entry that exists but is not downloaded keeps its selection; nothing downloaded logs nothing.
    ModelTestApp t;
    set_selection(*t.app, "medium", true);
    auto manager = *ModelManager::create(*t.app);
    EXPECT_EQ(settings::get_settings(*t.app).selected_model, "medium");
    set_selection(*t.app, "", true);
    log::ScopedCapture logs(log::Level::Trace);
    manager->auto_select_model();
    EXPECT_EQ(settings::get_settings(*t.app).selected_model, "");
    EXPECT_TRUE(logs->records().empty());
  }
}

}  // namespace
}  // namespace murmex::models
