// The manager's record and loading: the state queries, unloading, every way a
// load ends with its events, compute-device choice, the background load and
// the poisoned engine lock.
#include "transcription/transcription_manager.h"

#include <thread>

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
namespace keys = testing::keys;

TEST(TranscriptionManager, FreshManagerHasNoModelAndUnloadAlwaysAnnounces) {
  log::ScopedCapture capture(log::Level::Debug);
  ManagerHarness h;
  EXPECT_FALSE(h.manager->is_model_loaded());
  EXPECT_FALSE(h.manager->current_model_id());
  EXPECT_EQ(h.manager->last_activity_ms(), 1'700'000'000'000u);

  h.manager->unload_model();
  EXPECT_THAT(h.payloads("model-state-changed"),
              ElementsAre(R"({"event_type":"unloaded","model_id":null,"model_name":null,"error":null})"));
  EXPECT_EQ(capture->count("Starting to unload model"), 1u);
  EXPECT_EQ(capture->count("Model unloaded manually (took 0ms)"), 1u);
}

TEST(TranscriptionManager, LoadsTranscribesAndUnloads) {
  ManagerHarness h;
  auto model = speech_model("take two tablets");
  model.set_strings(keys::kLanguages, {"en", "de"});
  model.set_bool(keys::kTranslate, true);
  h.add_model("m1", model);

  ASSERT_TRUE(h.manager->load_model("m1", std::nullopt));
  EXPECT_TRUE(h.manager->is_model_loaded());
  EXPECT_EQ(h.manager->current_model_id(), "m1");
  EXPECT_EQ(h.manager->lock_engine().bound_backend(), "cpu");
  EXPECT_THAT(h.payloads("model-state-changed"),
              ElementsAre(R"({"event_type":"loading_started","model_id":"m1","model_name":null,"error":null})",
                          R"({"event_type":"loading_completed","model_id":"m1","model_name":"Model m1","error":null})"));
  // What the library reports about the model is recorded in the registry.
  const auto info = h.models->lookup_model_info("m1");
  EXPECT_TRUE(info->supports_streaming);
  EXPECT_TRUE(info->supports_translation);
  EXPECT_THAT(info->supported_languages, ElementsAre("en", "de"));
  EXPECT_TRUE(info->supports_language_selection);

  auto text = h.manager->transcribe(std::vector<float>(16000, 0.1f));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "take two tablets");
  EXPECT_TRUE(h.manager->is_model_loaded());  // handed back after the run

  h.manager->unload_model();
  EXPECT_FALSE(h.manager->is_model_loaded());
  EXPECT_FALSE(h.manager->current_model_id());
  EXPECT_EQ(h.manager->transcribe(std::vector<float>(10, 0.f)).error(), "Model is not loaded for transcription.");
}

// Every way a load can fail: the error, the events after "loading_started",
// and whether the model loaded before stays loaded.
TEST(TranscriptionManager, EveryFailedLoadIsAnsweredAndLeavesTheRightState) {
  struct Case {
    std::string name;
    std::function<void(ManagerHarness&)> prepare;
    std::string id;
    std::optional<std::uint64_t> device;
    std::string error;      // a substring of the error
    bool previous_stays;    // the model loaded before is still loaded
  };
  const std::vector<Case> cases = {
      {"unknown id", [](ManagerHarness&) {}, "nope", std::nullopt, "Model not found: nope", true},
      {"not downloaded",
       [](ManagerHarness& h) {
         models::ModelInfo info;
         info.id = "x";
         info.filename = "x.gguf";
         h.add_model_info(info);
       },
       "x", std::nullopt, "Model not downloaded", true},
      {"partial beside the file",
       [](ManagerHarness& h) {
         h.add_model("x", speech_model());
         murmex::test_support::write_file(h.t.models_dir() / "x.gguf.partial", "half");
       },
       "x", std::nullopt, "Complete model file not found: x", true},
      {"file gone",
       [](ManagerHarness& h) {
         h.add_model("x", speech_model());
         std::filesystem::remove(h.t.models_dir() / "x.gguf");
       },
       "x", std::nullopt, "Complete model file not found: x", true},
      {"device index of an accelerator", [](ManagerHarness& h) { h.add_model("x", speech_model()); }, "x", 1,
       "Device index 1 has kind 'accel', which cannot host a model", false},
      {"device index not listed", [](ManagerHarness& h) { h.add_model("x", speech_model()); }, "x", 7,
       "No compute device with index 7 (see --list-devices)", false},
      {"native load fails",
       [](ManagerHarness& h) {
         auto model = speech_model();
         model.set_i32(keys::call_key("load", "status"), 4);
         h.add_model("x", model);
       },
       "x", std::nullopt, "Failed to load whisper model x: ", false},
      {"session fails",
       [](ManagerHarness& h) {
         auto model = speech_model();
         model.set_i32(keys::call_key("session_init", "status"), 4);
         h.add_model("x", model);
       },
       "x", std::nullopt, "Failed to create session for whisper model x: ", false},
      {"loader crashes",
       [](ManagerHarness& h) {
         auto model = speech_model();
         model.set_string(keys::call_key("load", "crash"), "exception");
         h.add_model("x", model);
       },
       "x", std::nullopt, "Failed to load whisper model x: ", false},
      {"ONNX loader refuses",
       [](ManagerHarness& h) {
         std::filesystem::create_directories(h.t.models_dir() / "onnx-x");
         models::ModelInfo info;
         info.id = "x";
         info.filename = "onnx-x";
         info.is_directory = true;
         info.is_downloaded = true;
         info.engine_type = models::EngineType::Parakeet;
         h.add_model_info(info);
       },
       "x", std::nullopt, "Failed to load parakeet model x: ", false},
  };
  constexpr std::string_view kDevices =
      "version = 0.1.1\ndevice = cpu | CPU | Host | | 1 | 0 | 0\ndevice = accel | BLAS | Accel | | 1 | 0 | 0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerHarness h(nullptr, kDevices);
    h.add_model("ok", speech_model());
    ASSERT_TRUE(h.manager->load_model("ok", std::nullopt));
    c.prepare(h);
    h.t.events->clear();

    auto loaded = h.manager->load_model(c.id, c.device);
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error(), HasSubstr(c.error));
    EXPECT_THAT(h.state_events(), ElementsAre("loading_started", "loading_failed"));
    EXPECT_THAT(h.payloads("model-state-changed").back(), HasSubstr(c.error));
    EXPECT_EQ(h.manager->is_model_loaded(), c.previous_stays);
    EXPECT_EQ(h.manager->current_model_id(), c.previous_stays ? std::optional<std::string>("ok") : std::nullopt);
  }
}

TEST(TranscriptionManager, CommandLineDeviceIndexPicksTheDevice) {
  ManagerHarness h(nullptr, "version = 0.1.1\ndevice = cpu | CPU | Host | | 1 | 0 | 0\n");
  h.add_model("x", speech_model());
  ASSERT_TRUE(h.manager->load_model("x", 0));
  EXPECT_EQ(h.manager->lock_engine().bound_backend(), "cpu");
}

TEST(TranscriptionManager, BackgroundLoadStartsOnceAndTranscriptionWaitsForIt) {
  ManagerHarness h;
  auto model = speech_model("after the load");
  model.set_u32(keys::call_key("load", "delay_ms"), 200);
  h.add_model("m", model);
  h.set([](settings::AppSettings& s) { s.selected_model = "m"; });

  h.manager->initiate_model_load();
  h.manager->initiate_model_load();  // a load runs: nothing more starts
  EXPECT_TRUE(h.manager->is_loading());
  // The transcription waits for the running load, then uses its engine.
  auto text = h.manager->transcribe(std::vector<float>(1600, 0.f));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "after the load");
  EXPECT_FALSE(h.manager->is_loading());
  EXPECT_EQ(h.t.events->count("model-state-changed"), 2u);

  // Loaded and no reload asked for: nothing happens. A reload loads again.
  h.manager->initiate_model_load();
  EXPECT_FALSE(h.manager->is_loading());
  h.manager->request_reload();
  h.manager->initiate_model_load();
  ASSERT_TRUE(h.t.events->wait_for("model-state-changed", 4));
  EXPECT_THAT(h.state_events(),
              ElementsAre("loading_started", "loading_completed", "loading_started", "loading_completed"));
}

TEST(TranscriptionManager, BackgroundLoadFailureStillReleasesTheFlag) {
  ManagerHarness h;
  h.set([](settings::AppSettings& s) { s.selected_model = "missing"; });
  h.manager->initiate_model_load();
  // A transcription waiting on the flag is woken and told the truth.
  EXPECT_EQ(h.manager->transcribe(std::vector<float>(10, 0.f)).error(), "Model is not loaded for transcription.");
  EXPECT_FALSE(h.manager->is_loading());
}

TEST(TranscriptionManager, PoisonedEngineLockIsRecoveredWithAWarningEachTime) {
  log::ScopedCapture capture(log::Level::Warn);
  ManagerHarness h;
  try {
    EngineLock held = h.manager->lock_engine();
    throw std::runtime_error("failed while holding the engine lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(h.manager->is_model_loaded());
  EXPECT_FALSE(h.manager->lock_engine().has_engine());
  EXPECT_EQ(capture->count("Engine mutex was poisoned by a previous panic, recovering"), 2u);
}

}  // namespace
}  // namespace murmex::transcription
