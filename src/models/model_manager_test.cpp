// The model manager's construction: the models folder, the registry's
// sources, the default model's record, the two file migrations, and the
// lookups the transcription service uses.
#include "common/testing/log_capture.h"
#include "models/model_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/private_files.h"
#include "models/testing/model_test_app.h"
#include "settings/settings_service.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using test_support::ModelTestApp;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;

const std::string kDefaultId = bundled_model_spec().model_id();

BundledModelSpec small_default_spec() {
  BundledModelSpec spec = bundled_model_spec();
  spec.size_bytes = 10;
  spec.extra_files.clear();
  return spec;
}

TEST(ModelManagerCreate, FillsTheRegistryFromLegacyEntriesAndTheCatalog) {
  ModelTestApp t;
  log::ScopedCapture logs(log::Level::Info);
  auto manager = ModelManager::create(*t.app);
  ASSERT_TRUE(manager.ok()) << manager.error();
  EXPECT_TRUE(fs::is_directory(t.models_dir()));
  EXPECT_EQ((*manager)->models_dir(), t.models_dir());
  EXPECT_EQ((*manager)->registry_snapshot().size(), 16u + 46u);
  EXPECT_EQ(logs->find("Seeded 46 catalog model(s) into the registry").size(), 1u);
  EXPECT_TRUE(t.events->events().empty()) << "construction sends no events";
  auto small = (*manager)->lookup_model_info("small");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->filename, "ggml-small.bin");
  EXPECT_FALSE((*manager)->lookup_model_info("no-such-model").has_value());
  auto first = (*manager)->lookup_model_info(kDefaultId);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->is_bundled) << "no default model on disk";
  EXPECT_FALSE((*manager)->default_model_path(kDefaultId).has_value());
}

TEST(ModelManagerCreate, SeedingNeverReplacesAnEntry) {
  ModelTestApp t;
  const std::vector<OfferedModel> none;
  log::ScopedCapture logs(log::Level::Info);
  auto empty = ModelManager::create(*t.app, {.offered = &none});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ((*empty)->registry_snapshot().size(), 16u);
  EXPECT_EQ(logs->find("Seeded 0 catalog model(s) into the registry").size(), 1u);

  OfferedModel clash = offered_models().front();
  clash.id = "small";
  clash.name = "Not the legacy one";
  std::vector<OfferedModel> offered = {clash, offered_models().front()};
  auto manager = ModelManager::create(*t.app, {.offered = &offered});
  ASSERT_TRUE(manager.ok());
  EXPECT_EQ((*manager)->registry_snapshot().size(), 17u);
  EXPECT_EQ((*manager)->lookup_model_info("small")->name, "Whisper Small");
}

TEST(ModelManagerCreate, FailuresOfTheFolders) {
  ModelTestApp t;
  // A file where the models folder belongs is accepted as it is.
  write_file(t.models_dir(), "not a folder");
  log::ScopedCapture logs(log::Level::Warn);
  auto manager = ModelManager::create(*t.app);
  ASSERT_TRUE(manager.ok()) << manager.error();
  ASSERT_EQ(logs->records().size(), 1u);
  EXPECT_THAT(logs->records()[0].message, HasSubstr("Failed to discover custom models: "));

  AppHandle no_data(platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>()));
  auto failed = ModelManager::create(no_data);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to get app data dir: the application data folder is not available");

  // A models folder that cannot be created.
  ModelTestApp blocked;
  write_file(blocked.data_dir(), "a file where the data folder belongs");
  EXPECT_FALSE(ModelManager::create(*blocked.app).ok());
}

TEST(ModelManagerCreate, TheDataAndModelsFoldersAreTheUsersAloneAlsoWhenLeftOpen) {
  for (bool left_open : {false, true}) {
    SCOPED_TRACE(left_open ? "left open by an earlier release" : "a first start");
    ModelTestApp t;
    murmex::test_support::ScopedUmask usual(022);
    if (left_open) {
      fs::create_directories(t.models_dir());
      for (const auto& folder : {t.data_dir(), t.models_dir()}) fs::permissions(folder, fs::perms(0755));
    }
    ASSERT_TRUE(ModelManager::create(*t.app).ok());
    murmex::test_support::expect_users_alone({t.data_dir(), t.models_dir()}, {});
  }
}

TEST(ModelManagerCreate, RecordsTheDefaultModelOnDiskAndSelectsIt) {
  ModelTestApp t;
  const auto spec = small_default_spec();
  const fs::path shipped = t.resources_dir() / "resources" / "models" / spec.filename;
  write_file(shipped, std::string(10, 'x'));
  auto manager = ModelManager::create(*t.app, {.default_spec = &spec});
  ASSERT_TRUE(manager.ok());
  EXPECT_EQ((*manager)->default_model_path(kDefaultId), shipped);
  EXPECT_FALSE((*manager)->default_model_path("small").has_value());
  auto entry = (*manager)->lookup_model_info(kDefaultId);
  EXPECT_TRUE(entry->is_bundled);
  EXPECT_TRUE(entry->is_downloaded) << "the default model counts as downloaded without the hub cache";
  EXPECT_EQ(settings::get_settings(*t.app).selected_model, kDefaultId);

  // Without the catalog entry nothing is recorded or marked.
  ModelTestApp bare;
  write_file(bare.resources_dir() / "resources" / "models" / spec.filename, std::string(10, 'x'));
  const std::vector<OfferedModel> none;
  auto without = ModelManager::create(*bare.app, {.offered = &none, .default_spec = &spec});
  ASSERT_TRUE(without.ok());
  EXPECT_FALSE((*without)->default_model_path(kDefaultId).has_value());
  EXPECT_EQ(settings::get_settings(*bare.app).selected_model, "");
}

TEST(ModelManagerCreate, MigratesTheFormerlyShippedSmallModel) {
  ModelTestApp t;
  murmex::test_support::ScopedUmask usual(022);
  write_file(t.resources_dir() / "resources" / "models" / "ggml-small.bin", "shipped");
  fs::permissions(t.resources_dir() / "resources" / "models" / "ggml-small.bin", fs::perms(0755));
  ASSERT_TRUE(ModelManager::create(*t.app).ok());
  EXPECT_EQ(read_file(t.models_dir() / "ggml-small.bin"), "shipped");
  EXPECT_TRUE(fs::exists(t.resources_dir() / "resources" / "models" / "ggml-small.bin"));

  ModelTestApp both;
  write_file(both.resources_dir() / "resources" / "models" / "ggml-small.bin", "shipped, larger");
  write_file(both.models_dir() / "ggml-small.bin", "mine");
  auto manager = ModelManager::create(*both.app);
  ASSERT_TRUE(manager.ok());
  EXPECT_EQ(read_file(both.models_dir() / "ggml-small.bin"), "mine");
  EXPECT_TRUE((*manager)->lookup_model_info("small")->is_downloaded);

  murmex::test_support::expect_private({}, {t.models_dir() / "ggml-small.bin"});
}

TEST(ModelManagerCreate, MigratesGigaAmToItsFolder) {
  ModelTestApp t;
  murmex::test_support::ScopedUmask usual(022);
  write_file(t.resources_dir() / "resources" / "models" / "gigaam_vocab.txt", "vocab");
  write_file(t.models_dir() / "giga-am-v3.int8.onnx", "weights");
  write_file(t.models_dir() / "giga-am-v3.int8.onnx.partial", "stale");
  auto manager = ModelManager::create(*t.app);
  ASSERT_TRUE(manager.ok()) << manager.error();
  const fs::path dir = t.models_dir() / "giga-am-v3-int8";
  EXPECT_EQ(read_file(dir / "model.int8.onnx"), "weights");
  EXPECT_EQ(read_file(dir / "vocab.txt"), "vocab");
  EXPECT_FALSE(fs::exists(t.models_dir() / "giga-am-v3.int8.onnx"));
  EXPECT_FALSE(fs::exists(t.models_dir() / "giga-am-v3.int8.onnx.partial"));
  EXPECT_TRUE((*manager)->lookup_model_info("gigaam-v3-e2e-ctc")->is_downloaded);

  // Both forms present: nothing moves.
  ModelTestApp both;
  write_file(both.models_dir() / "giga-am-v3.int8.onnx", "old");
  fs::create_directories(both.models_dir() / "giga-am-v3-int8");
  ASSERT_TRUE(ModelManager::create(*both.app).ok());
  EXPECT_EQ(read_file(both.models_dir() / "giga-am-v3.int8.onnx"), "old");

  // The vocabulary cannot be had: construction fails.
  ModelTestApp missing;
  write_file(missing.models_dir() / "giga-am-v3.int8.onnx", "old");
  EXPECT_FALSE(ModelManager::create(*missing.app).ok()) << "the vocabulary file is not there";
  ModelTestApp unresolvable;
  write_file(unresolvable.models_dir() / "giga-am-v3.int8.onnx", "old");
  unresolvable.resources->fail_with("no resource folder");
  auto failed = ModelManager::create(*unresolvable.app);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to resolve GigaAM vocab path: no resource folder");

  murmex::test_support::expect_private({dir}, {dir / "vocab.txt"});
}

TEST(ModelManager, UpdatesCapabilitiesOfALoadedModel) {
  ModelTestApp t;
  auto manager = *ModelManager::create(*t.app);
  const auto before = *manager->lookup_model_info("small");
  manager->update_model_capabilities("small", true, false, false, {});
  auto kept = *manager->lookup_model_info("small");
  EXPECT_TRUE(kept.supports_streaming);
  EXPECT_FALSE(kept.supports_translation);
  EXPECT_EQ(kept.supported_languages, before.supported_languages);
  EXPECT_TRUE(kept.supports_language_selection);

  manager->update_model_capabilities("small", false, true, true, {"zh-Hans", "en", "zh"});
  auto changed = *manager->lookup_model_info("small");
  EXPECT_EQ(changed.supported_languages, (std::vector<std::string>{"zh", "en"}));
  EXPECT_TRUE(changed.supports_language_selection);
  manager->update_model_capabilities("small", false, true, true, {"en"});
  EXPECT_FALSE(manager->lookup_model_info("small")->supports_language_selection);

  const auto size = manager->registry_snapshot().size();
  manager->update_model_capabilities("unknown", true, true, true, {"en"});
  EXPECT_EQ(manager->registry_snapshot().size(), size);
  EXPECT_FALSE(manager->lookup_model_info("unknown").has_value());
}

}  // namespace
}  // namespace murmex::models
