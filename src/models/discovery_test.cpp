// Custom model files, speech models in the shared cache, and the rescan.
#include "models/discovery.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/utf8_path.h"
#include "models/hf_cache.h"
#include "models/legacy_entries.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "platform/testing/gguf_writer.h"
#include "settings/settings_service.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using test_support::add_cached_file;
using murmex::test_support::GgufWriter;
using test_support::ModelTestApp;
using test_support::speech_gguf;
using test_support::write_file;

using test_support::kCommit;

TEST(DiscoverCustomModels, WhichFilesBecomeModels) {
  ModelTestApp t;
  const fs::path dir = t.models_dir();
  write_file(dir / "my_model.gguf",
             GgufWriter()
                 .set_string("general.name", "  Sample STT  ")
                 .set_strings("general.languages", {"zh-Hans", "en", "zh-Hant"})
                 .set_bool("stt.capability.streaming", true)
                 .bytes());
  write_file(dir / "whisper-large_v3.gguf", GgufWriter().set_string("general.name", "   ").bytes());
  write_file(dir / "x.bin", "ggml");
  write_file(dir / path_from_utf8("ünï-cödé.gguf"), "not gguf at all");
  for (const char* ignored : {"Model.GGUF", ".hidden.gguf", "a.bi", "notes.txt", "ggml-small.bin",
                              "small.gguf", "ggml-base.bin.partial"}) {
    write_file(dir / ignored, "x");
  }
  fs::create_directories(dir / "folder.gguf");
  fs::create_directories(dir / "moonshine-base.extracting");
  RegistryMap registry;
  for (auto& m : legacy_model_entries()) registry.emplace(m.id, m);
  const auto before = registry.size();
  ASSERT_TRUE(discover_custom_models(dir, registry).ok());
  ASSERT_EQ(registry.size(), before + 4);

  const ModelInfo& sample = registry.at("my_model");
  EXPECT_EQ(sample.name, "Sample STT");
  EXPECT_EQ(sample.description, "Not officially supported");
  EXPECT_EQ(sample.filename, "my_model.gguf");
  EXPECT_EQ(sample.source, ModelSource(LocalSource{}));
  EXPECT_EQ(sample.supported_languages, (std::vector<std::string>{"zh", "en"}));
  EXPECT_TRUE(sample.supports_language_selection);
  EXPECT_TRUE(sample.supports_streaming);
  EXPECT_TRUE(sample.is_custom && sample.is_downloaded);
  EXPECT_EQ(sample.engine_type, EngineType::TranscribeCpp);

  EXPECT_EQ(registry.at("whisper-large_v3").name, "Whisper Large V3");
  const ModelInfo& bin = registry.at("x");
  EXPECT_EQ(bin.name, "X");
  EXPECT_FALSE(bin.supports_streaming || bin.supports_translation || bin.supports_language_detection);
  EXPECT_TRUE(bin.supported_languages.empty());
  EXPECT_EQ(registry.at("ünï-cödé").name, "Ünï Cödé");

  // A missing folder adds nothing and logs nothing.
  log::ScopedCapture logs;
  RegistryMap empty;
  EXPECT_TRUE(discover_custom_models(t.scratch / "missing", empty).ok());
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(logs->records().empty());
}

TEST(DiscoverCustomModels, DisplayNames) {
  EXPECT_EQ(display_name_from_stem("whisper-large_v3"), "Whisper Large V3");
  EXPECT_EQ(display_name_from_stem("my_model"), "My Model");
  EXPECT_EQ(display_name_from_stem("--a__b  c"), "A B C");
  EXPECT_EQ(display_name_from_stem("straße"), "Straße");
  EXPECT_EQ(display_name_from_stem("ßtraße"), "SStraße") << "full upper-case mapping";
  EXPECT_EQ(display_name_from_stem(""), "");
}

TEST(DiscoverHfCacheModels, SpeechModelsOfEachRepository) {
  ModelTestApp t;
  const fs::path root = t.cache_root();
  add_cached_file(root, "org/speech", "main", kCommit, "model-q8.gguf", speech_gguf("", "whisper", {"en", "de"}));
  add_cached_file(root, "org/speech", "main", kCommit, "llm.gguf", speech_gguf("LM", "llama"));
  add_cached_file(root, "org/speech", "main", kCommit, "UPPER.GGUF", speech_gguf("U"));
  add_cached_file(root, "org/speech", "main", kCommit, "notes.txt", "x");
  write_file(root / "models--org--speech" / "snapshots" / kCommit / "sub" / "deep.gguf", speech_gguf("Deep"));
  // Another ref besides main does not matter.
  add_cached_file(root, "org/speech", "v1", "1111111111111111111111111111111111111111", "old.gguf", speech_gguf("Old"));
  // Without main the first ref file is used, and its commit is trimmed.
  add_cached_file(root, "org/other", "dev", kCommit, "named.gguf.gguf", speech_gguf("  Named  ", "parakeet"));
  write_file(root / "models--org--other" / "refs" / "dev", kCommit + "\n");
  add_cached_file(root, "org/nameless", "dev", kCommit, "plain.gguf.gguf", speech_gguf("", "moonshine"));
  // Folders that are not model repositories, or hold no usable ref.
  write_file(root / "datasets--org--x" / "refs" / "main", kCommit);
  fs::create_directories(root / "models--org--norefs" / "snapshots");
  write_file(root / "models--..--escape" / "refs" / "main", kCommit);

  RegistryMap registry;
  discover_hf_cache_models(*t.app, registry);
  std::vector<std::string> ids;
  for (const auto& [id, m] : registry) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"org/nameless/plain.gguf.gguf", "org/other/named.gguf.gguf",
                                           "org/speech/model-q8.gguf"}));
  const ModelInfo& speech = registry.at("org/speech/model-q8.gguf");
  EXPECT_EQ(speech.name, "model-q8");
  EXPECT_EQ(speech.description, "From Hugging Face cache: org/speech");
  EXPECT_EQ(speech.source, ModelSource(HuggingFaceSource{"org/speech", "main"}));
  EXPECT_TRUE(speech.supports_language_selection);
  EXPECT_FALSE(speech.is_custom);
  EXPECT_TRUE(speech.is_downloaded);
  EXPECT_EQ(registry.at("org/other/named.gguf.gguf").name, "Named");
  EXPECT_EQ(registry.at("org/other/named.gguf.gguf").source, ModelSource(HuggingFaceSource{"org/other", "dev"}));
  EXPECT_EQ(registry.at("org/nameless/plain.gguf.gguf").name, "plain") << "every .gguf ending is removed";
  // Every model found is usable: its file resolves from its source, the
  // ref with a line break included.
  for (const auto& [id, m] : registry) {
    const auto& hub = std::get<HuggingFaceSource>(m.source);
    EXPECT_EQ(resolve_hf_cached_file(root, hub.repo_id, hub.revision, m.filename),
              root / hf_repo_folder_name(hub.repo_id) / "snapshots" / kCommit / m.filename)
        << id;
  }

  // A model the registry knows by repository and file is not added again.
  RegistryMap known;
  ModelInfo catalog;
  catalog.id = "catalog-id";
  catalog.filename = "model-q8.gguf";
  catalog.source = HuggingFaceSource{"org/speech", "abc"};
  known.emplace(catalog.id, catalog);
  discover_hf_cache_models(*t.app, known);
  EXPECT_EQ(known.count("org/speech/model-q8.gguf"), 0u);
  EXPECT_EQ(known.size(), 3u);

  // No cache at all: nothing.
  t.desktop->set_env_var("HF_HOME", (t.scratch / "nowhere").string());
  RegistryMap none;
  discover_hf_cache_models(*t.app, none);
  EXPECT_TRUE(none.empty());
}

TEST(RescanModels, MergesNewModelsAndTellsThePages) {
  ModelTestApp t;
  auto manager = *ModelManager::create(*t.app);
  const auto before = manager->registry_snapshot().size();
  write_file(t.models_dir() / "late.gguf", speech_gguf("Late"));
  add_cached_file(t.cache_root(), "org/r", "main", kCommit, "m.gguf", speech_gguf("Cached"));
  {
    log::ScopedCapture logs(log::Level::Info);
    manager->rescan_models();
    EXPECT_EQ(logs->find("Model rescan discovered 2 new model(s)").size(), 1u);
  }
  EXPECT_EQ(manager->registry_snapshot().size(), before + 2);
  EXPECT_TRUE(manager->lookup_model_info("late")->is_downloaded);
  ASSERT_EQ(t.events->named("models-updated").size(), 1u);
  EXPECT_EQ(t.events->named("models-updated")[0].payload_json, "null");
  {
    log::ScopedCapture logs(log::Level::Info);
    manager->rescan_models();
    EXPECT_TRUE(logs->find("Model rescan discovered 2 new model(s)").empty());
    EXPECT_EQ(t.events->named("models-updated").size(), 2u) << "sent also when nothing is new";
  }
  // A file that disappeared keeps its record, now not downloaded.
  fs::remove(t.models_dir() / "late.gguf");
  manager->rescan_models();
  EXPECT_FALSE(manager->lookup_model_info("late")->is_downloaded);
}

// A log output that holds the thread writing a chosen record until released.
class HoldingOutput final : public log::Output {
 public:
  explicit HoldingOutput(std::string prefix) : prefix_(std::move(prefix)) {}
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(const log::Record& record) override {
    if (record.message.rfind(prefix_, 0) == 0) {
      reached_.set_value();
      released_.wait();
    }
    std::lock_guard lock(mutex_);
    messages_.push_back(record.message);
  }
  std::shared_future<void> released_;
  std::promise<void> reached_;
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::string prefix_;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

TEST(RescanModels, ASecondRescanWhileOneRunsIsSkipped) {
  ModelTestApp t;
  auto manager = *ModelManager::create(*t.app);
  write_file(t.models_dir() / "late.gguf", speech_gguf("Late"));
  // The first rescan is held while it logs the model it found.
  auto output = std::make_shared<HoldingOutput>("Discovered custom");
  std::promise<void> release;
  output->released_ = release.get_future().share();
  log::add_output(output);
  auto first = std::async(std::launch::async, [&] { manager->rescan_models(); });
  output->reached_.get_future().wait();
  manager->rescan_models();
  release.set_value();
  first.get();
  log::remove_output(output);
  const auto messages = output->messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Model rescan already in progress; skipping"), 1);
  EXPECT_EQ(t.events->named("models-updated").size(), 1u) << "only the rescan that ran tells the pages";
  manager->rescan_models();
  EXPECT_EQ(t.events->named("models-updated").size(), 2u) << "the flag is clear again";
}

}  // namespace
}  // namespace murmex::models
