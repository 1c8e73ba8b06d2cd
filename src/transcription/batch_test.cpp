// Batch transcription: the inputs each kind of model gets, engine errors,
// crash containment, a second transcription while one runs, a model change
// during a run, and the immediate-unload policy.
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "transcription/testing/manager_harness.h"

namespace murmex::transcription {
namespace {

using testing::ManagerHarness;
using testing::speech_model;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace keys = testing::keys;

const std::vector<float> kSecond(16000, 0.05f);

TEST(BatchTranscription, RunParametersFollowTheModelAndTheSettings) {
  struct Case {
    std::string name;
    std::string architecture;
    std::vector<std::string> custom_words;
    std::string language;
    bool translate;
    std::vector<std::string> expected;    // substrings of what the library received
    std::vector<std::string> unexpected;
  };
  const std::vector<Case> cases = {
      {"whisper with custom words gets them as the prompt", "whisper", {"Xylocaine", "Zofran"}, "auto", false,
       {"whisper=yes", "prompt=Xylocaine, Zofran", "language=<null>", "task=0"}, {}},
      {"whisper without custom words gets no whisper options", "whisper", {}, "auto", false, {"whisper=no"}, {}},
      {"another architecture never gets a prompt", "parakeet", {"Xylocaine"}, "de", false,
       {"whisper=no", "language=de"}, {}},
      {"translation asked of a translating model", "whisper", {}, "auto", true, {"task=1", "target=en"}, {}},
      {"a language the model does not list is left to detection", "parakeet", {}, "fr", false, {"language=<null>"},
       {"language=fr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerHarness h;
    auto model = murmex::test_support::scripted_model(c.architecture);
    model.set_bool(keys::kEcho, true);
    model.set_bool(keys::kTranslate, true);
    model.set_bool(keys::kLanguageDetect, true);
    model.set_strings(keys::kLanguages, {"en", "de"});
    h.add_model("m", model);
    h.set([&](settings::AppSettings& s) {
      s.custom_words = c.custom_words;
      s.selected_language = c.language;
      s.translate_to_english = c.translate;
    });
    ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
    auto text = h.manager->transcribe(kSecond);
    ASSERT_TRUE(text) << text.error();
    for (const auto& part : c.expected) EXPECT_THAT(*text, HasSubstr(part));
    for (const auto& part : c.unexpected) EXPECT_THAT(*text, Not(HasSubstr(part)));
  }
}

TEST(BatchTranscription, EngineErrorKeepsTheModelAndCrashUnloadsIt) {
  log::ScopedCapture capture(log::Level::Info);
  ManagerHarness h;
  auto failing = speech_model();
  failing.set_i32s(keys::call_key("run", "status"), {4, 0});
  h.add_model("err", failing);
  ASSERT_TRUE(h.manager->load_model("err", std::nullopt));
  auto error = h.manager->transcribe(kSecond);
  ASSERT_FALSE(error);
  EXPECT_THAT(error.error(), StartsWith("transcribe-cpp transcription failed: "));
  EXPECT_TRUE(h.manager->is_model_loaded());
  EXPECT_TRUE(h.manager->transcribe(kSecond));  // the engine came back and still works

  h.add_model("good", speech_model("recovered"));
  auto crashing = speech_model();
  crashing.set_string(keys::call_key("run", "crash"), "exception");
  crashing.set_u32(keys::call_key("run", "crash_at"), 0);
  h.add_model("crash", crashing);
  ASSERT_TRUE(h.manager->load_model("crash", std::nullopt));
  h.t.events->clear();
  auto crashed = h.manager->transcribe(kSecond);
  ASSERT_FALSE(crashed);
  EXPECT_THAT(crashed.error(), StartsWith("Transcription engine panicked: "));
  EXPECT_THAT(crashed.error(), HasSubstr(". The model has been unloaded and will reload on next attempt."));
  EXPECT_FALSE(h.manager->is_model_loaded());
  EXPECT_FALSE(h.manager->current_model_id());
  ASSERT_EQ(h.t.events->count("model-state-changed"), 1u);
  EXPECT_THAT(h.payloads("model-state-changed")[0],
              HasSubstr(R"({"event_type":"unloaded","model_id":null,"model_name":null,"error":"Engine panicked: )"));
  EXPECT_EQ(capture->starting_with("Transcription engine panicked: ").size(), 1u);

  // The manager stays usable: the next load and run work.
  ASSERT_TRUE(h.manager->load_model("good", std::nullopt));
  auto again = h.manager->transcribe(kSecond);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "recovered");
}

TEST(BatchTranscription, SecondTranscriptionWhileOneRunsIsToldTheModelIsBusy) {
  ManagerHarness h;
  auto slow = speech_model("first");
  slow.set_u32(keys::call_key("run", "delay_ms"), 300);
  h.add_model("m", slow);
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));

  auto first = std::async(std::launch::async, [&] { return h.manager->transcribe(kSecond); });
  ASSERT_TRUE(h.wait_until([&] { return !h.manager->lock_engine().has_engine(); }));
  // The engine is out: the model is still the current one, and a second call
  // hears that it is busy rather than that nothing is loaded.
  EXPECT_EQ(h.manager->current_model_id(), "m");
  auto second = h.manager->transcribe(kSecond);
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error(), HasSubstr("busy"));
  auto result = first.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "first");
  EXPECT_TRUE(h.manager->lock_engine().has_engine());
}

TEST(BatchTranscription, UnloadDuringARunDropsTheReturningEngine) {
  log::ScopedCapture capture(log::Level::Info);
  ManagerHarness h;
  auto slow = speech_model("still delivered");
  slow.set_u32(keys::call_key("run", "delay_ms"), 200);
  h.add_model("m", slow);
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));

  auto run = std::async(std::launch::async, [&] { return h.manager->transcribe(kSecond); });
  ASSERT_TRUE(h.wait_until([&] { return !h.manager->lock_engine().has_engine(); }));
  h.manager->unload_model();
  auto text = run.get();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "still delivered");
  EXPECT_FALSE(h.manager->is_model_loaded());
  EXPECT_EQ(capture->count("Model changed/unloaded during transcription; dropping stale engine (was 'm')"), 1u);
}

TEST(BatchTranscription, ImmediatelyUnloadsAfterEachTranscriptionAndEmptyInput) {
  log::ScopedCapture capture(log::Level::Info);
  ManagerHarness h;
  h.add_model("m", speech_model());
  h.set([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Immediately; });

  EXPECT_EQ(*h.manager->transcribe({}), "");  // nothing loaded: nothing to unload, no log
  EXPECT_EQ(capture->starting_with("Immediately unloading").size(), 0u);

  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  EXPECT_TRUE(h.manager->transcribe(kSecond));
  EXPECT_FALSE(h.manager->is_model_loaded());
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  EXPECT_EQ(*h.manager->transcribe({}), "");
  EXPECT_FALSE(h.manager->is_model_loaded());
  EXPECT_EQ(capture->count("Immediately unloading model after transcription"), 1u);
  EXPECT_EQ(capture->count("Immediately unloading model after empty audio"), 1u);
}

}  // namespace
}  // namespace murmex::transcription
