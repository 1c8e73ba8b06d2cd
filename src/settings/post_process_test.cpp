#include "settings/post_process.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_record.h"
#include "common/log.h"
#include "common/testing/log_capture.h"

namespace murmex::settings {
namespace {

using Json = nlohmann::json;

TEST(PostProcessProviders, ReadsObjectAndArrayForms) {
  auto r = json::read_value<std::vector<PostProcessProvider>>(Json::parse(R"([
    {"id": "a", "label": "A", "base_url": "u"},
    {"supports_structured_output": true, "models_endpoint": null, "label": "B", "id": "b", "extra": {"x": 1},
     "base_url": "v", "allow_base_url_edit": true},
    {"id": "c", "label": "C", "base_url": "w", "models_endpoint": "/m"},
    ["d", "D", "x"],
    ["e", "E", "y", true, "/list", true],
    ["f", "F", "z", false, null]
  ])"));
  ASSERT_TRUE(r.ok()) << r.error();
  const std::vector<PostProcessProvider> expected = {
      {"a", "A", "u", false, std::nullopt, false}, {"b", "B", "v", true, std::nullopt, true},
      {"c", "C", "w", false, "/m", false},         {"d", "D", "x", false, std::nullopt, false},
      {"e", "E", "y", true, "/list", true},        {"f", "F", "z", false, std::nullopt, false},
  };
  EXPECT_EQ(*r, expected);

  auto empty = json::read_value<std::vector<PostProcessProvider>>(Json::array());
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(PostProcessProviders, RejectsBadValuesWithExactTexts) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "invalid type: map, expected a sequence"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct PostProcessProvider"},
      {R"(["openai"])", "invalid type: string \"openai\", expected struct PostProcessProvider"},
      {R"([{"id": "a", "base_url": "u"}])", "missing field `label`"},
      {R"([{}])", "missing field `id`"},
      {R"([{"id": "a", "label": "A"}])", "missing field `base_url`"},
      {R"([{"id": "a", "label": "A", "base_url": "u", "allow_base_url_edit": null}])",
       "invalid type: null, expected a boolean"},
      {R"([{"id": "a", "label": "A", "base_url": "u", "supports_structured_output": "true"}])",
       "invalid type: string \"true\", expected a boolean"},
      {R"([{"id": "a", "label": "A", "base_url": "u", "models_endpoint": 1}])",
       "invalid type: integer `1`, expected a string"},
      {R"([{"id": null, "label": "A", "base_url": "u"}])", "invalid type: null, expected a string"},
      // Members are visited in key order: base_url sorts before label.
      {R"([{"label": 1, "base_url": false}])", "invalid type: boolean `false`, expected a string"},
      {R"([["a", "b"]])", "invalid length 2, expected struct PostProcessProvider with 6 elements"},
      {R"([[]])", "invalid length 0, expected struct PostProcessProvider with 6 elements"},
      {R"([["a", 2]])", "invalid type: integer `2`, expected a string"},
      {R"([["a", "b", "c", false, null, false, 7]])", "invalid length 7, expected fewer elements in array"},
      {R"([["a", "b", "c", "no"]])", "invalid type: string \"no\", expected a boolean"},
      // The first bad element ends the read.
      {R"([{"id": "a", "label": "A", "base_url": "u"}, 1, {}])",
       "invalid type: integer `1`, expected struct PostProcessProvider"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = json::read_value<std::vector<PostProcessProvider>>(Json::parse(c.input));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(PostProcessPrompts, ReadsObjectAndArrayForms) {
  auto r = json::read_value<std::vector<LLMPrompt>>(
      Json::parse(R"([{"prompt": "p ${output}", "name": "N", "id": "i", "x": null}, ["j", "M", "q"]])"));
  ASSERT_TRUE(r.ok()) << r.error();
  const std::vector<LLMPrompt> expected = {{"i", "N", "p ${output}"}, {"j", "M", "q"}};
  EXPECT_EQ(*r, expected);
}

TEST(PostProcessPrompts, RejectsBadValuesWithExactTexts) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"({"id": "x"})", "invalid type: map, expected a sequence"},
      {R"("x")", "invalid type: string \"x\", expected a sequence"},
      {R"([true])", "invalid type: boolean `true`, expected struct LLMPrompt"},
      {R"([{"id": "i", "name": "n"}])", "missing field `prompt`"},
      {R"([{"prompt": "p"}])", "missing field `id`"},
      {R"([{"id": "i", "prompt": "p"}])", "missing field `name`"},
      {R"([{"id": "i", "name": "n", "prompt": null}])", "invalid type: null, expected a string"},
      {R"([["i", "n"]])", "invalid length 2, expected struct LLMPrompt with 3 elements"},
      {R"([["i", "n", "p", "q"]])", "invalid length 4, expected fewer elements in array"},
      {R"([["i", 1.5, "p"]])", "invalid type: floating point `1.5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = json::read_value<std::vector<LLMPrompt>>(Json::parse(c.input));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(PostProcessPrompts, SerializesCompactlyAndReadsBack) {
  const auto prompt = default_post_process_prompts()[0];
  std::string out;
  json::append_text<LLMPrompt>(out, prompt);
  EXPECT_EQ(out.rfind("{\"id\":\"default_improve_transcriptions\",\"name\":\"Improve Transcriptions\",\"prompt\":"
                      "\"Clean this transcript:\\n1. Fix",
                      0),
            0u)
      << out;
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_NE(out.find("twenty-five \u2192 25"), std::string::npos);
  auto back = json::read_value<std::vector<LLMPrompt>>(Json::array({Json::parse(out)}));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->at(0), prompt);
}

// ---- the completion pass -------------------------------------------------------

struct Stored {
  std::vector<PostProcessProvider> providers = default_post_process_providers();
  SecretMap keys = default_post_process_api_keys();
  ModelMap models = default_post_process_models();
  bool ensure() { return ensure_post_process_defaults(providers, keys, models); }
};

std::vector<std::string> ids_of(const std::vector<PostProcessProvider>& providers) {
  std::vector<std::string> ids;
  for (const auto& p : providers) ids.push_back(p.id);
  return ids;
}

TEST(EnsurePostProcessDefaults, FreshRecordIsLeftAlone) {
  Stored s;
  log::ScopedCapture capture;
  EXPECT_FALSE(s.ensure());
  EXPECT_EQ(s.providers, default_post_process_providers());
  EXPECT_EQ(s.keys, default_post_process_api_keys());
  EXPECT_EQ(s.models, default_post_process_models());
  EXPECT_TRUE(capture->records().empty());
}

TEST(EnsurePostProcessDefaults, EmptyListBecomesTheDefaults) {
  Stored s;
  s.providers.clear();
  s.keys.clear();
  s.models.clear();
  EXPECT_TRUE(s.ensure());
  EXPECT_EQ(s.providers, default_post_process_providers());
  EXPECT_EQ(s.keys, default_post_process_api_keys());
  EXPECT_EQ(s.models, default_post_process_models());
}

TEST(EnsurePostProcessDefaults, AppendsAMissingDefaultAfterTheStoredOnes) {
  Stored s;
  auto cerebras = std::find_if(s.providers.begin(), s.providers.end(), [](auto& p) { return p.id == "cerebras"; });
  s.providers.erase(cerebras);
  s.providers.push_back({"mine", "Mine", "http://x", true, std::nullopt, false});
  s.keys.erase("cerebras");
  s.keys["mine"] = "secret";
  s.models["cerebras"] = "llama";  // present already: must stay
  s.models["mine"] = "m";

  EXPECT_TRUE(s.ensure());
  EXPECT_EQ(ids_of(s.providers), (std::vector<std::string>{"openai", "zai", "openrouter", "anthropic", "groq",
                                                           "bedrock_mantle", "custom", "mine", "cerebras"}));
  EXPECT_EQ(s.providers.back(), default_post_process_providers()[5]);
  EXPECT_EQ(s.keys.at("cerebras"), "");
  EXPECT_EQ(s.keys.at("mine"), "secret");
  EXPECT_EQ(s.models.at("cerebras"), "llama");
  EXPECT_EQ(s.models.at("mine"), "m");
  EXPECT_EQ(s.providers[7], (PostProcessProvider{"mine", "Mine", "http://x", true, std::nullopt, false}));
}

TEST(EnsurePostProcessDefaults, UpdatesOnlyTheStructuredOutputFlagAndLogsIt) {
  Stored s;
  auto& groq = s.providers[4];
  groq.supports_structured_output = true;
  groq.label = "My Groq";
  groq.base_url = "https://proxy.example/v1";
  groq.models_endpoint.reset();
  s.providers[7].base_url = "http://192.168.1.9:8080/v1";  // the user's custom server
  s.keys["groq"] = "gsk";
  s.models["openai"] = "";

  log::ScopedCapture capture;
  EXPECT_TRUE(s.ensure());
  EXPECT_EQ(s.providers[4], (PostProcessProvider{"groq", "My Groq", "https://proxy.example/v1", false, std::nullopt,
                                                 false}));
  EXPECT_EQ(s.providers[7].base_url, "http://192.168.1.9:8080/v1");
  EXPECT_EQ(s.keys.at("groq"), "gsk");
  EXPECT_EQ(s.providers.size(), 8u);

  const auto records = capture->find("Updating supports_structured_output for provider 'groq' from true to false");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Debug);
  EXPECT_EQ(records[0].target, "murmex_app_lib::settings");
  EXPECT_EQ(capture->records().size(), 1u);
}

TEST(EnsurePostProcessDefaults, OnlyTheFirstOfDuplicateIdsIsCompared) {
  Stored s;
  s.providers[0].supports_structured_output = false;
  PostProcessProvider second = default_post_process_providers()[0];
  second.supports_structured_output = false;
  second.label = "Second";
  s.providers.push_back(second);

  EXPECT_TRUE(s.ensure());
  EXPECT_TRUE(s.providers[0].supports_structured_output);
  EXPECT_EQ(s.providers.back(), second);
  EXPECT_FALSE(s.ensure());
}

}  // namespace
}  // namespace murmex::settings
