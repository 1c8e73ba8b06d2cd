// Which models the user is shown, and in which order.
#include "models/model_list.h"

#include <gtest/gtest.h>

#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "models/testing/registry_entry.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using test_support::ModelTestApp;

std::vector<std::string> names_of(const std::vector<ModelInfo>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.name);
  return out;
}

ModelInfo model(std::string id, std::string name, float accuracy = 0, float speed = 0, bool recommended = false) {
  ModelInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.accuracy_score = accuracy;
  m.speed_score = speed;
  m.is_recommended = recommended;
  m.is_downloaded = true;
  return m;
}

TEST(ModelList, OnlyTheCuratedModelsWhenNothingIsOnDisk) {
  ModelTestApp t;
  auto manager = *ModelManager::create(*t.app);
  EXPECT_EQ(names_of(manager->list_available_models()),
            (std::vector<std::string>{"Parakeet Unified EN 0.6B", "Parakeet TDT 0.6B v3", "Parakeet TDT 0.6B v2",
                                      "Whisper Large v3", "Moonshine Streaming Medium", "Whisper Large v3 Turbo",
                                      "Moonshine Streaming Small", "Whisper Small", "Moonshine Streaming Tiny"}));
}

TEST(ModelList, DownloadedAndCustomModelsJoinInOrder) {
  ModelTestApp t;
  const std::string canary = "brisko-computer/canary-180m-flash-gguf/canary-180m-flash-Q8_0.gguf";
  const auto& entry = *std::find_if(offered_models().begin(), offered_models().end(),
                                    [&](const OfferedModel& m) { return m.id == canary; });
  test_support::add_cached_file(t.cache_root(), entry.source.repo_id, "main",
                                "0123456789abcdef0123456789abcdef01234567", "canary-180m-flash-Q8_0.gguf", "w");
  test_support::write_file(t.models_dir() / "ggml-small.bin", "w");
  auto manager = *ModelManager::create(*t.app);
  ModelInfo custom;
  custom.id = "mine";
  custom.name = "Mine";
  custom.is_custom = true;  // listed although not downloaded
  ASSERT_TRUE(models::test_support::insert_model(*manager, custom));
  const auto names = names_of(manager->list_available_models());
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[0], "Parakeet Unified EN 0.6B");
  EXPECT_EQ(names[1], "Canary 180M Flash") << "rank 3 comes between ranks 1 and 7";
  EXPECT_EQ(names[2], "Parakeet TDT 0.6B v3");
  // Unranked: by accuracy, Whisper Small (legacy, 0.60) and the custom model (0) last.
  EXPECT_EQ(names[10], "Whisper Small");
  EXPECT_EQ(names[11], "Mine");
}

TEST(ModelList, OrderKeyByKey) {
  const RankMap ranks = {{"r1", 1}, {"r3", 3}};
  std::vector<ModelInfo> models = {
      model("plain-fast", "Fast", 0.5f, 0.9f),
      model("r3", "Ranked three", 0.1f),
      model("zero", "Zero", 0.0f),
      model("plain-slow", "Slow", 0.5f, 0.2f),
      model("marked", "Marked", 0.1f, 0.0f, true),
      model("r1", "Ranked one"),
      model("accurate", "Accurate", 0.9f),
      model("b-lower", "b", 0.3f, 0.3f),
      model("B-upper", "B", 0.3f, 0.3f),
      model("Bb", "Bb", 0.3f, 0.3f),
  };
  EXPECT_EQ(names_of(order_model_list(models, ranks)),
            (std::vector<std::string>{"Ranked one", "Ranked three", "Marked", "Accurate", "Fast", "Slow", "B", "Bb",
                                      "b", "Zero"}));
  EXPECT_EQ(recommended_rank_of(ranks, "none"), 4294967295u);
  // The total order of floats: a NaN with a clear sign bit sorts above every number.
  EXPECT_LT(model_list_order({}, model("n", "n", std::numeric_limits<float>::quiet_NaN()), model("a", "a", 1.0f)), 0);
  EXPECT_LT(model_list_order({}, model("p", "p", 0.0f), model("m", "m", -0.0f)), 0);
  EXPECT_EQ(model_list_order({}, model("x", "same", 0.5f), model("y", "same", 0.5f)), 0);
}

TEST(ModelList, WhoIsListed) {
  const std::string curated = "brisko-computer/whisper-small-gguf";
  ModelInfo m;
  m.id = curated;
  EXPECT_TRUE(is_listed(m)) << "a curated repository id as it is";
  m.id = curated + "/whisper-small-Q8_0.gguf";
  EXPECT_TRUE(is_listed(m));
  m.id = curated + "-extra";
  EXPECT_FALSE(is_listed(m));
  m.is_custom = true;
  EXPECT_TRUE(is_listed(m));
  m.is_custom = false;
  m.is_downloaded = true;
  EXPECT_TRUE(is_listed(m));
  EXPECT_TRUE(order_model_list({}, {}).empty());
}

}  // namespace
}  // namespace murmex::models
