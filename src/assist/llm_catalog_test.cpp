// The compiled-in catalog of local language models and the path comparison
// that marks the active model. Listing and deleting the files run through the
// page commands (commands/assistant_commands_test.cpp).
#include "assist/llm_catalog.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace murmex::assist {
namespace {

TEST(LlmCatalogTest, RowsAreTheCuratedFourWithOneRecommendedAndOneNonCommercial) {
  const auto rows = llm_catalog();
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    ids.push_back(row.id);
    SCOPED_TRACE(row.id);
    EXPECT_TRUE(row.url.starts_with("https://huggingface.co/")) << row.url;
    EXPECT_TRUE(row.url.ends_with("-GGUF/resolve/main/" + row.filename)) << row.url;
    EXPECT_TRUE(row.filename.ends_with("-Q4_K_M.gguf"));
    EXPECT_FALSE(row.downloaded);
    EXPECT_FALSE(row.active);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"gemma-4-e2b-it", "qwen2.5-1.5b-instruct", "qwen2.5-3b-instruct",
                                           "phi-3.5-mini-instruct"}));
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.recommended; }), 1);
  EXPECT_TRUE(rows[0].recommended);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return !r.commercial_ok; }), 1);
  EXPECT_FALSE(rows[2].commercial_ok);
  EXPECT_EQ(rows[2].license, "Qwen Research License");
}

TEST(LlmCatalogTest, FindMatchesTheExactIdOnly) {
  ASSERT_TRUE(find_llm_model("qwen2.5-3b-instruct"));
  EXPECT_EQ(find_llm_model("qwen2.5-3b-instruct")->size_bytes, 1929903264u);
  for (std::string_view miss : {"Gemma-4-E2B-it", "gemma-4-E2B-it-Q4_K_M.gguf", " gemma-4-e2b-it", "", "gemma"}) {
    EXPECT_FALSE(find_llm_model(miss)) << miss;
  }
}

TEST(LlmCatalogTest, ActivePathComparesComponentsWithEitherSeparatorAndIgnoresSurroundingSpace) {
  const std::filesystem::path file = "/data/models/llm/a.gguf";
  struct Case {
    std::string_view stored;
    bool active;
  };
  const Case cases[] = {
      {"/data/models/llm/a.gguf", true},
      {"  /data/models/llm/a.gguf \t\n", true},
      {"\\data\\models\\llm\\a.gguf", true},
      {"/data//models/llm/a.gguf", true},
      {"/data/models/llm/A.gguf", false},
      {"/data/models/llm/a.gguf.partial", false},
      {"data/models/llm/a.gguf", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_active_model_path(c.stored, file), c.active) << c.stored;
}

}  // namespace
}  // namespace murmex::assist
