// The page form of model records and progress reports, and the clean-up of
// language lists.
#include "models/model_info.h"

#include <gtest/gtest.h>

#include "common/json_record.h"
#include "platform/page_event.h"
#include "platform/sim/recording_event_sink.h"

namespace murmex::models {
namespace {

TEST(ModelInfoJson, WritesEveryFieldInOrder) {
  ModelInfo m;
  m.id = "small";
  m.name = "Whisper \"Small\"";
  m.description = "d";
  m.filename = "ggml-small.bin";
  m.source = UrlSource{"https://host/ggml-small.bin", std::nullopt};
  m.size_mb = 465;
  m.partial_size = 1000;
  m.engine_type = EngineType::MoonshineStreaming;
  m.accuracy_score = 0.79f;
  m.speed_score = 0.0f;
  m.supported_languages = {"en", "de"};
  m.is_bundled = true;
  EXPECT_EQ(json::to_text<ModelInfo>(m),
            R"({"id":"small","name":"Whisper \"Small\"","description":"d","filename":"ggml-small.bin",)"
            R"("source":{"Url":{"url":"https://host/ggml-small.bin","sha256":null}},"size_mb":465,)"
            R"("is_downloaded":false,"is_downloading":false,"partial_size":1000,"is_directory":false,)"
            R"("engine_type":"MoonshineStreaming","accuracy_score":0.79,"speed_score":0.0,)"
            R"("supports_translation":false,"is_recommended":false,"supported_languages":["en","de"],)"
            R"("supports_language_selection":false,"is_custom":false,"is_bundled":true,"supports_streaming":false,)"
            R"("supports_language_detection":false})");
}

TEST(ModelInfoJson, SourcesScoresAndLists) {
  EXPECT_EQ(json::to_text<ModelSource>(LocalSource{}), "\"Local\"");
  EXPECT_EQ(json::to_text<ModelSource>(HuggingFaceSource{"org/repo", "abc"}),
            R"({"HuggingFace":{"repo_id":"org/repo","revision":"abc"}})");
  EXPECT_EQ(json::to_text<ModelSource>(UrlSource{"u", std::string(64, 'a')}),
            R"({"Url":{"url":"u","sha256":")" + std::string(64, 'a') + "\"}}");
  ModelInfo nan;
  nan.accuracy_score = std::numeric_limits<float>::quiet_NaN();
  nan.speed_score = 1.0f;
  const std::string json = json::to_text<ModelInfo>(nan);
  // A score that is not finite is written as null.
  EXPECT_NE(json.find(R"("accuracy_score":null,"speed_score":1.0,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("supported_languages":[])"), std::string::npos) << json;
  EXPECT_EQ(model_list_json({}), "[]");
  EXPECT_EQ(model_list_json({nan, nan}).substr(0, 9), "[{\"id\":\"\"");
  // Pretty: the same members, each on a line of its own.
  EXPECT_EQ(model_list_json({}, 2), "[]");
  ModelInfo hub;
  hub.source = HuggingFaceSource{"org/repo", "abc"};
  hub.supported_languages = {"en"};
  const std::string pretty = model_list_json({hub}, 2);
  const std::string head =
      "[\n  {\n    \"id\": \"\",\n    \"name\": \"\",\n    \"description\": \"\",\n    \"filename\": \"\",\n"
      "    \"source\": {\n      \"HuggingFace\": {\n        \"repo_id\": \"org/repo\",\n";
  EXPECT_EQ(pretty.substr(0, head.size()), head);
  EXPECT_NE(pretty.find("\"supported_languages\": [\n      \"en\"\n    ],\n"), std::string::npos) << pretty;
  const std::string tail = "\n    \"supports_language_detection\": false\n  }\n]";
  EXPECT_EQ(pretty.substr(pretty.size() - tail.size()), tail);
  const char* names[] = {"TranscribeCpp", "Parakeet", "Moonshine", "MoonshineStreaming",
                         "SenseVoice",    "GigaAM",   "Canary",    "Cohere"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(engine_type_name(static_cast<EngineType>(i)), names[i]);
}

TEST(ModelInfoJson, ReadsBackWhatItWritesAndRefusesOtherSources) {
  for (const ModelSource& source : {ModelSource{LocalSource{}}, ModelSource{HuggingFaceSource{"o/r", "main"}},
                                    ModelSource{UrlSource{"https://h/f", std::nullopt}}}) {
    ModelInfo m;
    m.id = "x";
    m.source = source;
    m.supported_languages = {"en"};
    auto back = json::read_text<ModelInfo>(json::to_text<ModelInfo>(m));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, m);
  }
  const std::pair<const char*, const char*> bad[] = {
      {R"("Remote")", "unknown variant `Remote`, expected one of `Url`, `HuggingFace`, `Local`"},
      {R"({"Url":{"url":"u"}})", "missing field `sha256`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(7)", "invalid type: integer `7`, expected string or map"},
  };
  for (const auto& [text, error] : bad) {
    auto read = json::read_text<ModelSource>(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_TRUE(read.error().starts_with(error)) << read.error();
  }
}

TEST(DownloadProgress, PercentageAndJson) {
  EXPECT_EQ(json::to_text(make_download_progress("m", 0, 0)),
            R"({"model_id":"m","downloaded":0,"total":0,"percentage":0.0})");
  EXPECT_EQ(json::to_text(make_download_progress("m", 512, 1024)),
            R"({"model_id":"m","downloaded":512,"total":1024,"percentage":50.0})");
  EXPECT_EQ(make_download_progress("m", 1500, 1000).percentage, 150.0);
  EXPECT_EQ(json::to_text(make_download_progress("m", 1, 3)),
            R"({"model_id":"m","downloaded":1,"total":3,"percentage":33.33333333333333})");
  platform::sim::RecordingEventSink sink;
  ASSERT_TRUE(platform::emit(sink, make_download_progress("x", 1, 2)).ok());
  ASSERT_EQ(sink.named("model-download-progress").size(), 1u);
  sink.fail_with("gone");
  EXPECT_FALSE(platform::emit(sink, make_download_progress("x", 1, 2)).ok());
}

TEST(NormalizeLanguages, FoldsChineseScriptsAndDropsRepeats) {
  using L = std::vector<std::string>;
  EXPECT_EQ(normalize_languages({"zh-Hant", "zh", "en", "en", "zh-Hans"}), (L{"zh", "en"}));
  EXPECT_EQ(normalize_languages({"ZH-HANS", "zh-hant", " en", "en"}), (L{"ZH-HANS", "zh-hant", " en", "en"}));
  EXPECT_EQ(normalize_languages({}), L{});
}

TEST(ModelInfoDebug, NamesTheFieldsInOrder) {
  ModelInfo m;
  m.id = "a";
  m.source = UrlSource{"u", std::nullopt};
  const std::string text = model_info_debug(m);
  EXPECT_EQ(text.rfind("ModelInfo { id: \"a\", name: \"\"", 0), 0u) << text;
  EXPECT_NE(text.find("source: Url { url: \"u\", sha256: None }"), std::string::npos) << text;
  EXPECT_NE(text.find("supports_language_detection: false }"), std::string::npos) << text;
}

}  // namespace
}  // namespace murmex::models
