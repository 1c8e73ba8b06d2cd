// The microphone check of the settings page over the simulated audio host:
// refusal during dictation, one end event per test, timers that find their
// test replaced, the level payload, and open failures.
#include "commands/mic_test_commands.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/testing/sim_audio_app.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_resources.h"
#include "settings/settings_service.h"

namespace murmex::commands {

using audio::RecordingHooks;
using audio::VadMode;
namespace audio_support = audio::test_support;
namespace {

using namespace std::chrono_literals;
using platform::EventTarget;
using platform::SampleFormat;
using platform::sim::SimBuffer;
using platform::sim::SimEndpoint;

class MicTestCommandTest : public ::testing::Test {
 protected:
  MicTestCommandTest() {
    auto created = AudioRecordingManager::create(*app, RecordingHooks{});
    EXPECT_TRUE(created.ok());
    if (created.ok()) manager = *created;
  }
  // A test still running holds the app in its timer, which the clock holds;
  // the program's clock lives as long as the process, this one must let go.
  ~MicTestCommandTest() override { stop_microphone_test(*app, *state); }

  std::shared_ptr<SimEndpoint> add_mic(std::string name) { return audio_support::add_16k_mic(*host, std::move(name)); }
  bool running() {
    std::lock_guard lock(state->mutex);
    return state->recorder != nullptr;
  }

  audio_support::SimAudioApp env{"murmex_mictest"};
  std::shared_ptr<ManualClock>& clock = env.clock;
  std::shared_ptr<platform::sim::SimAudioHost>& host = env.host;
  std::shared_ptr<platform::sim::RecordingEventSink>& events = env.events;
  std::unique_ptr<AppHandle>& app = env.app;
  std::shared_ptr<AudioRecordingManager> manager;
  std::shared_ptr<MicTestState> state = std::make_shared<MicTestState>();
};

TEST_F(MicTestCommandTest, ARecordingDictationRefusesTheTestAndLeavesARunningOneAlone) {
  auto mic = add_mic("Built-in");
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  EXPECT_EQ(start_microphone_test(*app, state, *manager).error(), "recording");
  EXPECT_TRUE(events->events().empty());
  EXPECT_FALSE(running());
  ASSERT_TRUE(manager->stop_recording("transcribe", manager->current_stop_generation()).has_value());

  ASSERT_TRUE(start_microphone_test(*app, state, *manager).ok());
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  EXPECT_EQ(start_microphone_test(*app, state, *manager).error(), "recording");
  EXPECT_TRUE(running());
  EXPECT_EQ(mic->running_streams(), 2u);  // the test's stream beside dictation's
  EXPECT_EQ(events->count("mic-test-ended"), 0u);
}

TEST_F(MicTestCommandTest, ASecondStartEndsTheFirstTestOnceAndRunsItsOwnSixSeconds) {
  auto mic = add_mic("Built-in");
  ASSERT_TRUE(start_microphone_test(*app, state, *manager).ok());
  clock->advance(1s);
  ASSERT_TRUE(start_microphone_test(*app, state, *manager).ok());
  ASSERT_EQ(events->count("mic-test-ended"), 1u);
  EXPECT_EQ(mic->running_streams(), 1u);

  clock->advance(5s);  // six seconds after the first start: that test is over already
  EXPECT_TRUE(running());
  EXPECT_EQ(events->count("mic-test-ended"), 1u);
  clock->advance(1s);  // six seconds after the second start
  EXPECT_EQ(events->count("mic-test-ended"), 2u);
  EXPECT_FALSE(running());
  EXPECT_EQ(mic->running_streams(), 0u);
  const auto ended = events->named("mic-test-ended");
  EXPECT_EQ(ended.back().payload_json, "null");
  EXPECT_EQ(ended.back().target, EventTarget::window("main"));
}

TEST_F(MicTestCommandTest, ATimerWhoseTestWasReplacedOrWhoseStateIsGoneDoesNothing) {
  add_mic("Built-in");
  ASSERT_TRUE(start_microphone_test(*app, state, *manager).ok());
  // A timer that was already running when a newer test began finds its generation outdated.
  mic_test_timer(*app, std::weak_ptr(state), state->generation.load() - 1);
  EXPECT_TRUE(running());
  EXPECT_EQ(events->count("mic-test-ended"), 0u);
  mic_test_timer(*app, std::weak_ptr(state), state->generation.load());
  EXPECT_FALSE(running());
  EXPECT_EQ(events->count("mic-test-ended"), 1u);

  std::weak_ptr<MicTestState> gone = std::make_shared<MicTestState>();
  mic_test_timer(*app, gone, 0);
  EXPECT_EQ(events->count("mic-test-ended"), 1u);
}

TEST_F(MicTestCommandTest, StoppingEndsARunningTestOnceAndIsSilentOtherwise) {
  auto mic = add_mic("Built-in");
  stop_microphone_test(*app, *state);
  EXPECT_TRUE(events->events().empty());

  ASSERT_TRUE(start_microphone_test(*app, state, *manager).ok());
  stop_microphone_test(*app, *state);
  stop_microphone_test(*app, *state);
  EXPECT_EQ(events->count("mic-test-ended"), 1u);
  EXPECT_FALSE(running());
  EXPECT_EQ(mic->running_streams(), 0u);
  // Its timer is gone with it.
  clock->advance(6s);
  EXPECT_EQ(events->count("mic-test-ended"), 1u);
}

TEST_F(MicTestCommandTest, AMicrophoneThatCannotOpenReportsTheRecordersError) {
  const std::size_t timers_before = clock->pending_timers();
  EXPECT_EQ(start_microphone_test(*app, state, *manager).error(), "No input device found");
  auto mic = add_mic("Built-in");
  mic->fail_build("device busy");
  EXPECT_EQ(start_microphone_test(*app, state, *manager).error(), "Failed to build input stream: device busy");
  EXPECT_FALSE(running());
  EXPECT_EQ(clock->pending_timers(), timers_before);  // no timer
  EXPECT_TRUE(events->events().empty());
}

TEST_F(MicTestCommandTest, TheSelectedMicrophonesLevelReachesTheMainWindow) {
  auto builtin = add_mic("Built-in");
  auto usb = add_mic("USB Mic");
  ASSERT_TRUE(settings::update_settings(*app, [](auto& s) { s.selected_microphone = "USB Mic"; }));
  ASSERT_TRUE(start_microphone_test(*app, state, *manager).ok());
  EXPECT_EQ(usb->running_streams(), 1u);
  EXPECT_EQ(builtin->running_streams(), 0u);
  ASSERT_TRUE(manager->device_cache().entry().has_value());  // resolved as dictation would

  std::vector<float> tone(2048);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 16000.0));
  }
  usb->feed(SimBuffer::from_floats(SampleFormat::F32, tone));
  ASSERT_TRUE(events->wait_for("mic-test-level", 1));
  const auto level = events->named("mic-test-level").at(0);
  EXPECT_EQ(level.target, EventTarget::window("main"));
  const float value = std::stof(level.payload_json);
  EXPECT_GT(value, 0.0f);
  EXPECT_LE(value, 1.0f);
}

TEST(MicTestLevelPayload, IsTheLoudestFiniteBandClampedToOne) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    LevelVector levels;
    const char* payload;
  };
  const Case cases[] = {
      {LevelVector{}, "0.0"},
      {LevelVector{0.2f, 1.3f, 0.7f}, "1.0"},
      {LevelVector{kNaN, 0.4f}, "0.4"},
      {LevelVector{-0.5f, kInf, -kInf, kNaN}, "0.0"},
      {LevelVector{0.1f, 0.25f, 0.5f}, "0.5"},
      {LevelVector{1.0f}, "1.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_text(mic_test_level(c.levels)), c.payload);
  }
}

}  // namespace
}  // namespace murmex::commands
