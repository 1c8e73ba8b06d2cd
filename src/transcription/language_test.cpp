// The language that reaches an engine, from the user's choice and the model's languages.
#include "transcription/language.h"

#include <gtest/gtest.h>

namespace murmex::transcription {
namespace {

using engines::native::Task;

TEST(Language, ResolvesTheSelectionAgainstTheModelsLanguages) {
  struct Case {
    std::string selected;
    std::vector<std::string> supported;
    bool detection;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"en-GB", {"en-US", "en-GB", "de"}, false, "en-US"},  // first entry with the primary subtag
      {"zh-Hant", {"zh", "en"}, false, "zh-Hant"},          // the script variant is kept
      {"zh-Hant", {"yue", "en"}, false, "en"},
      {"fr", {"en", "de"}, true, "auto"},
      {"fr", {"en", "de"}, false, "en"},
      {"fr", {"de", "es"}, false, "de"},
      {"ko", {"zh-Hans", "ja"}, false, "zh"},
      {"auto", {}, false, "auto"},
      {"de", {}, false, "de"},
      {"auto", {"de", "en-US"}, false, "en-US"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_language_for_model(c.selected, c.supported, c.detection), c.expected)
        << c.selected << " among " << c.supported.size() << " languages";
  }
}

TEST(Language, SpeechLibraryOptionsCompareWholeTags) {
  struct Case {
    bool translate;
    std::string resolved;
    std::vector<std::string> languages;
    bool model_translates;
    LanguageOptions expected;
  };
  const std::vector<Case> cases = {
      {false, "zh-Hans", {"zh", "en"}, false, {"zh", std::nullopt, Task::Transcribe}},
      {false, "zh-Hans", {"en"}, false, {std::nullopt, std::nullopt, Task::Transcribe}},
      {false, "en-US", {"en"}, false, {std::nullopt, std::nullopt, Task::Transcribe}},
      {true, "auto", {"en", "de"}, true, {std::nullopt, "en", Task::Translate}},
      {true, "en", {"en", "de"}, true, {"en", std::nullopt, Task::Transcribe}},
      {true, "de", {"en", "de"}, true, {"de", "en", Task::Translate}},
      {true, "de", {"en", "de"}, false, {"de", std::nullopt, Task::Transcribe}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transcribe_cpp_language_options(c.translate, c.resolved, c.languages, c.model_translates), c.expected)
        << c.resolved << " translate=" << c.translate;
  }
}

TEST(Language, PerEngineForms) {
  EXPECT_EQ(sense_voice_language("yue"), "yue");
  EXPECT_EQ(sense_voice_language("zh-Hant"), "zh");
  EXPECT_EQ(sense_voice_language("fr"), "auto");
  EXPECT_EQ(sense_voice_language("en-US"), "auto");
  EXPECT_EQ(canary_source_language("auto"), "en");
  EXPECT_EQ(canary_source_language("de"), "de");
  EXPECT_EQ(cohere_language("auto"), std::nullopt);
  EXPECT_EQ(cohere_language("zh-Hans"), "zh");
  EXPECT_EQ(cohere_language("de"), "de");
}

}  // namespace
}  // namespace murmex::transcription
