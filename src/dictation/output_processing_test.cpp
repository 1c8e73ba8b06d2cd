#include "dictation/output_processing.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "dictation/testing/dictation_app.h"

namespace murmex::dictation {
namespace {

using test_support::DictationApp;

models::ModelInfo model(std::string id, std::vector<std::string> languages) {
  models::ModelInfo m;
  m.id = std::move(id);
  m.supported_languages = std::move(languages);
  return m;
}

TEST(ProcessTranscriptionOutput, ConvertsToTheChosenScriptAndRecordsWhatChanged) {
  struct Case {
    const char* name;
    std::string selected_language;
    std::string selected_model;
    std::optional<std::string> current_model;
    bool post_process;
    std::string transcript;
    ProcessedOutput expected;
  };
  const std::vector<Case> cases = {
      {"Simplified with a Chinese model", "zh-Hans", "zh-model", std::nullopt, false, "漢語",
       {"汉语", "汉语", std::nullopt}},
      {"Simplified with an unknown model", "zh-Hans", "unknown", std::nullopt, false, "漢語",
       {"汉语", "汉语", std::nullopt}},
      {"Traditional", "zh-Hant", "unknown", std::nullopt, false, "汉语", {"漢語", "漢語", std::nullopt}},
      {"the loaded model counts before the setting", "zh-Hans", "zh-model", "en-model", false, "漢語",
       {"漢語", std::nullopt, std::nullopt}},
      {"plain zh is not converted", "zh", "unknown", std::nullopt, false, "漢語", {"漢語", std::nullopt, std::nullopt}},
      {"auto is not converted", "auto", "unknown", std::nullopt, false, "漢語", {"漢語", std::nullopt, std::nullopt}},
      {"a text the conversion leaves alone records nothing", "zh-Hans", "unknown", std::nullopt, false, "hello",
       {"hello", std::nullopt, std::nullopt}},
      {"post-processing asked: converted, nothing recorded", "zh-Hans", "unknown", std::nullopt, true, "漢語",
       {"汉语", std::nullopt, std::nullopt}},
      {"post-processing asked in English: unchanged", "en", "unknown", std::nullopt, true, "Hello there.",
       {"Hello there.", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictationApp t;
    t.add_model(model("zh-model", {"zh", "en"}));
    t.add_model(model("en-model", {"en"}));
    t.transcription->current_model = c.current_model;
    t.settings([&](settings::AppSettings& s) {
      s.selected_language = c.selected_language;
      s.selected_model = c.selected_model;
    });
    EXPECT_EQ(process_transcription_output(*t.app, *t.services, c.transcript, c.post_process), c.expected);
  }
}

TEST(ProcessTranscriptionOutput, MissingDataDeliversTheTranscriptUnchanged) {
  log::ScopedCapture logs;
  DictationApp t;
  t.settings([](settings::AppSettings& s) { s.selected_language = "zh-Hans"; });
  const auto out = process_transcription_output(*t.app, *t.services, "漢語", false, t.scratch.path());
  EXPECT_EQ(out, (ProcessedOutput{"漢語", std::nullopt, std::nullopt}));
  EXPECT_EQ(logs->starting_with("Failed to initialize OpenCC converter: ").size(), 1u);
}

}  // namespace
}  // namespace murmex::dictation
