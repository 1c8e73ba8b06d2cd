// The idle watcher on a manual clock: ticks of 10 s, the limit counted from
// the last activity, "never" and "immediately", and a prompt end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/recording_manager.h"
#include "audio/testing/sim_audio_app.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "transcription/testing/manager_harness.h"

namespace murmex::transcription {
namespace {

using testing::ManagerHarness;
using testing::speech_model;

// Runs one tick of the watcher and waits until it has finished it (it then
// schedules the next tick).
void tick(ManagerHarness& h) {
  ASSERT_TRUE(h.clock->wait_for_timers(1));
  h.clock->advance(std::chrono::seconds(10));
  ASSERT_TRUE(h.clock->wait_for_timers(1));
}

TEST(IdleUnload, UnloadsAtTheFirstTickPastTheLimit) {
  log::ScopedCapture capture(log::Level::Info);
  ManagerHarness h;
  h.add_model("m", speech_model());
  h.set([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Min2; });
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  // The load is the last activity; at 120 s of idle time exactly the model stays.
  for (int i = 0; i < 12; ++i) tick(h);
  EXPECT_TRUE(h.manager->is_model_loaded());
  tick(h);
  EXPECT_FALSE(h.manager->is_model_loaded());
  EXPECT_EQ(capture->count("Model idle for 130s (limit: 120s), unloading"), 1u);
  EXPECT_EQ(h.state_events().back(), "unloaded");
}

TEST(IdleUnload, ActivityRestartsTheCountAndNeverOrImmediatelyNeverUnload) {
  ManagerHarness h;
  h.add_model("m", speech_model());
  h.set([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Sec15; });
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  tick(h);
  ASSERT_TRUE(h.manager->transcribe(std::vector<float>(160, 0.f)));  // activity at 10 s
  tick(h);  // 10 s idle
  EXPECT_TRUE(h.manager->is_model_loaded());
  tick(h);  // 20 s idle
  EXPECT_FALSE(h.manager->is_model_loaded());

  for (auto timeout : {settings::ModelUnloadTimeout::Never, settings::ModelUnloadTimeout::Immediately}) {
    ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
    h.set([&](settings::AppSettings& s) { s.model_unload_timeout = timeout; });
    for (int i = 0; i < 10; ++i) tick(h);
    EXPECT_TRUE(h.manager->is_model_loaded());
  }
}

TEST(IdleUnload, ARecordingInProgressKeepsTheModelLoadedAndCountsAsActivity) {
  ManagerHarness h;
  h.add_model("m", speech_model());
  h.set([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Sec15; });
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));

  audio::test_support::SimAudioApp audio_env("murmex-idle-recording");
  audio::test_support::add_16k_mic(*audio_env.host, "Desk");
  auto recorder = audio::AudioRecordingManager::create(*audio_env.app, audio::RecordingHooks{});
  ASSERT_TRUE(recorder.ok()) << recorder.error();
  h.recording = [recorder = *recorder] { return recorder->recording_in_progress(); };
  ASSERT_TRUE((*recorder)->try_start_recording("transcribe", audio::VadMode::Off).ok());

  for (int i = 0; i < 6; ++i) tick(h);  // a minute of recording
  EXPECT_TRUE(h.manager->is_model_loaded());
  (*recorder)->cancel_recording();
  tick(h);  // 10 s after the last tick that saw the recording
  EXPECT_TRUE(h.manager->is_model_loaded());
  tick(h);
  EXPECT_FALSE(h.manager->is_model_loaded());
}

TEST(IdleUnload, DiscardingTheManagerEndsTheWatcherAtOnce) {
  log::ScopedCapture capture(log::Level::Debug);
  ManagerHarness h;
  ASSERT_TRUE(h.clock->wait_for_timers(1));
  h.manager.reset();  // joins the watcher without the clock moving
  EXPECT_EQ(capture->count("Idle watcher thread shutting down gracefully"), 1u);
  EXPECT_EQ(capture->count("Idle watcher thread joined successfully"), 1u);
}

}  // namespace
}  // namespace murmex::transcription
