// The compiled-in catalog: the shipped text, the strict reader's faults, the
// licence filter, the offered models and their registry records.
#include "models/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murmex::models {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// One catalog entry with every read key, as JSON text; `extra` members are
// spliced in after "id", `drop` removes members by key (a comma-separated list).
std::string entry(std::string_view extra = "", std::string_view drop = "") {
  std::vector<std::pair<std::string, std::string>> members = {
      {"id", R"("brisko-computer/x-gguf")"},
      {"name", R"("X")"},
      {"description", R"("d")"},
      {"architecture", R"("whisper")"},
      {"languages", R"(["en","de"])"},
      {"capabilities", R"({"streaming":true,"translate":false,"lang_detect":true,"timestamps":"word"})"},
      {"speed_score", "79"},
      {"accuracy_score", "90.5"},
      {"files", R"([{"filename":"x-Q4_K_M.gguf","quant":"Q4_K_M","size_bytes":1048576},)"
                R"({"filename":"x-Q8_0.gguf","quant":"Q8_0","size_bytes":731357568}])"},
      {"default_quant", R"("Q8_0")"},
      {"recommended_rank", "3"},
      {"recommended", "true"},
      {"base_model", R"("up/x")"},
      {"license", R"("mit")"},
      {"revision", R"(")" + std::string(40, 'a') + "\""},
  };
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (("," + std::string(drop) + ",").find("," + key + ",") != std::string::npos) continue;
    if (!first) out += ",";
    first = false;
    out += "\"" + key + "\":" + value;
    if (key == "id" && !extra.empty()) out += "," + std::string(extra);
  }
  return out + "}";
}

std::string catalog(std::string_view models) { return R"({"catalog_version":1,"models":[)" + std::string(models) + "]}"; }

TEST(Catalog, ShippedTextIsReadAndFiltered) {
  const auto& models = catalog_models();
  ASSERT_EQ(models.size(), 64u);
  EXPECT_EQ(catalog_text().size(), 107439u);
  const auto& offered = offered_models();
  ASSERT_EQ(offered.size(), 46u);
  ModelInfo first = offered_model_info(offered.front());
  EXPECT_EQ(first.id, "brisko-computer/parakeet-unified-en-0.6b-gguf/parakeet-unified-en-0.6b-Q8_0.gguf");
  EXPECT_EQ(first.filename, "parakeet-unified-en-0.6b-Q8_0.gguf");
  EXPECT_EQ(first.size_mb, 697u);
  EXPECT_EQ(first.speed_score, 0.79f);
  EXPECT_EQ(first.accuracy_score, 0.9f);
  EXPECT_TRUE(first.supports_streaming);
  EXPECT_TRUE(first.is_recommended);
  EXPECT_FALSE(first.supports_language_selection);
  EXPECT_EQ(first.source, ModelSource(HuggingFaceSource{std::string(kDefaultModelRepoId), models.front().revision}));
  // Ranks of offered models only: 2 and 10 belong to dropped entries.
  const auto& ranks = recommended_rank_by_id();
  EXPECT_EQ(ranks.size(), 8u);
  EXPECT_EQ(ranks.at(first.id), 1u);
  for (const auto& m : offered) EXPECT_NE(m.id.find("nemotron-3.5"), 0u);
}

TEST(Catalog, FaultsAreReportedWithTheirPosition) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{models:[]}", "key must be a string"},
      {"empty", "", "EOF while parsing a value"},
      {"models missing", R"({"catalog_version":1})", "missing field `models`"},
      {"models twice", R"({"models":[],"models":[]})", "duplicate field `models`"},
      {"revision missing", catalog(entry("", "revision")), "missing field `revision`"},
      {"languages missing", catalog(entry("", "languages")), "missing field `languages`"},
      {"id twice", catalog(entry(R"("id":"y")")), "duplicate field `id`"},
      {"capability missing", catalog(entry(R"("capabilities":{"streaming":true,"translate":true})", "capabilities")),
       "missing field `lang_detect`"},
      {"name not a string", catalog(entry(R"("name":5)", "name")), "invalid type: integer `5`, expected a string"},
      {"negative size", catalog(entry(R"("files":[{"filename":"f","quant":"q","size_bytes":-1}])", "files")),
       "invalid value: integer `-1`, expected u64"},
      {"fractional size", catalog(entry(R"("files":[{"filename":"f","quant":"q","size_bytes":1.5}])", "files")),
       "invalid type: floating point `1.5`, expected u64"},
      {"size past 64 bits",
       catalog(entry(R"("files":[{"filename":"f","quant":"q","size_bytes":18446744073709551616}])", "files")),
       "expected u64"},
      {"rank past 32 bits", catalog(entry(R"("recommended_rank":4294967296)", "recommended_rank")),
       "invalid value: integer `4294967296`, expected u32"},
      {"negative rank", catalog(entry(R"("recommended_rank":-1)", "recommended_rank")), "expected u32"},
      {"files not a list", catalog(entry(R"("files":{})", "files")), "invalid type: map, expected a sequence"},
      {"recommended not a boolean", catalog(entry(R"("recommended":"yes")", "recommended")),
       "invalid type: string \"yes\", expected a boolean"},
      {"score as text", catalog(entry(R"("speed_score":"fast")", "speed_score")), "expected f32"},
      {"trailing text", catalog("") + " x", "trailing characters"},
      {"trailing comma", R"({"models":[],})", "trailing comma"},
      {"too deep", R"({"models":[],"x":)" + std::string(128, '[') + std::string(128, ']') + "}",
       "recursion limit exceeded"},
      {"bad escape", R"({"models":[],"x":"\q"})", "invalid escape"},
      {"lone surrogate", R"({"models":[],"x":"\udc00"})", "lone leading surrogate"},
      {"cut short", catalog(entry()).substr(0, 60), "EOF while parsing"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_catalog(c.text);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_THAT(parsed.error(), HasSubstr(c.message)) << c.name;
#ifdef _WIN32
    // gtest on Windows has only its simple patterns: digits as \d, no brackets.
    const char* const located = ".* at line \\d+ column \\d+";
#else
    const char* const located = ".* at line [0-9]+ column [0-9]+";
#endif
    EXPECT_THAT(parsed.error(), MatchesRegex(located)) << c.name;
  }
  auto located = parse_catalog("{\r\n  \"models\": 7\r\n}");
  ASSERT_FALSE(located.ok());
  EXPECT_EQ(located.error(), "invalid type: integer `7`, expected a sequence at line 2 column 13");
}

TEST(Catalog, SkippedKeysAndOptionalValues) {
  // 128 levels in all: the object, the list, the entry and 125 lists.
  const std::string nested = std::string(125, '[') + std::string(125, ']');
  auto parsed = parse_catalog(R"({"catalog_version":2,"extra":{"a":[1,{"b":null}]},"models":[)" +
                              entry(R"("slug":{"any":["thing"]},"timestamps":1,"deep":)" + nested) + "," +
                              entry(R"("speed_score":null,"architecture":null,"base_model":null)",
                                    "accuracy_score,speed_score,architecture,base_model") +
                              "],\"x\":true}\r\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  const auto& full = (*parsed)[0];
  EXPECT_EQ(full.speed_score, 79.0f);
  EXPECT_EQ(full.accuracy_score, 90.5f);
  EXPECT_EQ(full.recommended_rank, 3u);
  EXPECT_EQ(full.files[1].size_bytes, 731357568u);
  const auto& sparse = (*parsed)[1];
  EXPECT_FALSE(sparse.speed_score.has_value());
  EXPECT_FALSE(sparse.accuracy_score.has_value());
  EXPECT_FALSE(sparse.architecture.has_value());
  EXPECT_FALSE(sparse.base_model.has_value());
  auto no_recommended = parse_catalog(catalog(entry("", "recommended")));
  ASSERT_TRUE(no_recommended.ok());
  EXPECT_FALSE((*no_recommended)[0].recommended);
}

TEST(Catalog, OfferedModelOfAnEntry) {
  auto parse_one = [](const std::string& text) {
    auto parsed = parse_catalog(catalog(text));
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return to_offered_model(parsed->front());
  };
  auto offered = parse_one(entry());
  EXPECT_EQ(offered.id, "brisko-computer/x-gguf/x-Q8_0.gguf");
  ModelInfo info = offered_model_info(offered);
  EXPECT_EQ(info.size_mb, 697u);
  EXPECT_EQ(info.speed_score, 0.79f);
  EXPECT_EQ(info.accuracy_score, 0.905f);
  EXPECT_TRUE(info.supports_language_selection);
  EXPECT_TRUE(info.supports_language_detection);
  EXPECT_FALSE(info.is_downloaded || info.is_directory || info.is_custom || info.is_bundled);

  // The default quant is matched case-sensitively; no match or none picks the first file.
  for (std::string quant : {R"("q8_0")", "null"}) {
    auto first = parse_one(entry(R"("default_quant":)" + quant, "default_quant"));
    EXPECT_EQ(first.id, "brisko-computer/x-gguf/x-Q4_K_M.gguf") << quant;
    EXPECT_EQ(offered_model_info(first).size_mb, 1u);
  }
  auto empty = parse_one(entry(R"("files":[])", "files"));
  EXPECT_EQ(empty.id, "brisko-computer/x-gguf/");
  EXPECT_EQ(offered_model_info(empty).filename, "");
  EXPECT_EQ(offered_model_info(empty).size_mb, 0u);

  auto scores = parse_one(entry(R"("speed_score":100,"accuracy_score":null)", "speed_score,accuracy_score"));
  EXPECT_EQ(scores.speed_score, 1.0f);
  EXPECT_EQ(scores.accuracy_score, 0.0f);

  auto chinese = offered_model_info(parse_one(entry(R"("languages":["zh-Hans","zh"])", "languages")));
  EXPECT_EQ(chinese.supported_languages, std::vector<std::string>{"zh"});
  EXPECT_FALSE(chinese.supports_language_selection);
}

TEST(Catalog, LicenceFilter) {
  struct Case {
    const char* license;
    std::string_view repo;
    bool offered;
  };
  const std::vector<Case> cases = {
      {"mit", "org/x", true},
      {"  MIT \t", "org/x", true},
      {"Apache-2.0", "org/x", true},
      {"cc-by-4.0", "org/x", true},
      {"NVIDIA-Open-Model-License", kDefaultModelRepoId, true},
      {"nvidia-open-model-license", "brisko-computer/nemotron-speech-streaming-en-0.6b-gguf", false},
      {"nvidia-open-model-license", "Brisko-computer/parakeet-unified-en-0.6b-gguf", false},
      {"openmdw-1.1", "org/x", false},
      {"moonshine-community-license", "org/x", false},
      {"", "org/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_offered_license(c.license, c.repo), c.offered) << c.license << " " << c.repo;
}

TEST(Catalog, HubRepoIds) {
  EXPECT_EQ(hub_repo_id("brisko-computer/x-gguf"), "brisko-computer/x-gguf");
  EXPECT_EQ(hub_repo_id("other/x"), "other/x");
  EXPECT_EQ(hub_repo_id("brisko-computer-labs/x"), "brisko-computer-labs/x");
  EXPECT_EQ(hub_repo_id("no-slash"), "no-slash");
}

TEST(Catalog, RanksOfLaterModelsReplaceEarlierOnes) {
  auto parsed = parse_catalog(catalog(entry() + "," + entry(R"("recommended_rank":7)", "recommended_rank") + "," +
                                      entry(R"("recommended_rank":null,"license":"openmdw-1.1")",
                                            "recommended_rank,license")));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto offered = offered_models_of(*parsed);
  ASSERT_EQ(offered.size(), 2u);
  auto ranks = rank_map_of(offered);
  ASSERT_EQ(ranks.size(), 1u);
  EXPECT_EQ(ranks.begin()->second, 7u);
}

}  // namespace
}  // namespace murmex::models
