// The recording manager over the simulated audio host: device resolution and
// its cache, the stream and its one retry, the detector's creation, the two
// microphone commands, recordings with their tail, padding and cancellation,
// the lazy close and the speaker mute. Time is a ManualClock throughout.
#include "audio/recording_manager.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_resources.h"
#include "audio/testing/sim_audio_app.h"
#include "settings/settings_service.h"

namespace murmex::audio {
namespace {

using test_support::ramp;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::SampleFormat;
using platform::StreamFormat;
using platform::sim::SimAudioHost;
using platform::sim::SimBuffer;
using platform::sim::SimEndpoint;

using murmex::test_support::source_dir;

class RecordingManagerTest : public ::testing::Test {
 protected:
  RecordingManagerTest() { log::add_output(logs); }
  ~RecordingManagerTest() override { log::remove_output(logs); }

  std::shared_ptr<SimEndpoint> add_mic(std::string name) { return test_support::add_16k_mic(*host, std::move(name)); }
  void configure(const std::function<void(settings::AppSettings&)>& change) {
    ASSERT_TRUE(settings::update_settings(*app, change));
  }
  settings::AppSettings stored() { return settings::get_settings(*app); }
  std::shared_ptr<AudioRecordingManager> make_manager() {
    auto created = AudioRecordingManager::create(*app, hooks());
    EXPECT_TRUE(created.ok()) << created.error();
    return created.ok() ? *created : nullptr;
  }

  // One dictation of `samples` on `mic`, without a detector.
  std::optional<std::vector<float>> record(AudioRecordingManager& manager, SimEndpoint& mic,
                                           const std::vector<float>& samples, const std::string& binding = "transcribe") {
    auto started = manager.try_start_recording(binding, VadMode::Off);
    EXPECT_TRUE(started.ok()) << started.error();
    if (!samples.empty()) {
      mic.feed(SimBuffer::from_floats(SampleFormat::F32, samples));
      EXPECT_TRUE(mic.wait_drained());
    }
    return manager.stop_recording(binding, manager.current_stop_generation());
  }

  void second_recording_restarts_the_lazy_close(Clock::Duration gap);

  test_support::SimAudioApp env{"murmex_recmgr"};
  std::shared_ptr<ManualClock>& clock = env.clock;
  std::shared_ptr<SimAudioHost>& host = env.host;
  std::shared_ptr<platform::sim::RecordingEventSink>& events = env.events;
  std::shared_ptr<platform::sim::SimResources>& resources = env.resources;
  std::unique_ptr<AppHandle>& app = env.app;
  // What the manager forwards to the layers above: kept samples and the overlay switch.
  struct Forwarded {
    std::mutex mutex;
    std::vector<float> samples;
    bool all_speech = true;
    std::atomic<bool> throw_next{false};  // the next call throws, ending the recorder's worker
  };
  std::shared_ptr<Forwarded> forwarded = std::make_shared<Forwarded>();
  std::shared_ptr<std::atomic<bool>> overlay_shown = std::make_shared<std::atomic<bool>>(false);
  RecordingHooks hooks() {
    RecordingHooks h;
    h.on_samples = [f = forwarded](std::span<const float> samples, bool speech) {
      if (f->throw_next.exchange(false)) throw std::runtime_error("live stream failed");
      std::lock_guard lock(f->mutex);
      f->samples.insert(f->samples.end(), samples.begin(), samples.end());
      f->all_speech = f->all_speech && speech;
    };
    h.overlay_shown = [shown = overlay_shown] { return shown->load(); };
    return h;
  }
  std::shared_ptr<log::CaptureOutput> logs = std::make_shared<log::CaptureOutput>();
};

// ---- device resolution -------------------------------------------------------

TEST_F(RecordingManagerTest, ResolvesTheSelectedMicrophoneByExactName) {
  struct Case {
    const char* label;
    std::optional<std::string> selected;
    std::optional<std::string> clamshell;
    bool enumeration_fails;
    const char* expected;  // device name, or null for the system default
    const char* log_prefix;
  };
  const Case cases[] = {
      {"nothing selected", std::nullopt, std::nullopt, false, nullptr,
       "device resolve: no mic configured -> system default"},
      {"clamshell only", std::nullopt, "Lid Mic", false, nullptr, "device resolve: clamshell_check="},
      {"exact name", "USB Mic", std::nullopt, false, "USB Mic", "device resolve: enumerate="},
      {"other letter case", "usb mic", std::nullopt, false, nullptr, "device resolve: enumerate="},
      {"unknown name", "Ghost", std::nullopt, false, nullptr, "device resolve: enumerate="},
      {"enumeration fails", "USB Mic", std::nullopt, true, nullptr,
       "Failed to list devices, using default: no enumerator"},
  };
  add_mic("Built-in");
  add_mic("USB Mic");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.enumeration_fails) host->fail_enumeration("no enumerator");
    settings::AppSettings s;
    s.selected_microphone = c.selected;
    s.clamshell_microphone = c.clamshell;
    DeviceCache cache;
    auto before = logs->starting_with(c.log_prefix).size();
    auto device = resolve_input_device(*app, cache, s);
    if (c.expected) {
      ASSERT_NE(device, nullptr);
      EXPECT_EQ(*device->name(), c.expected);
      ASSERT_TRUE(cache.entry().has_value());
      EXPECT_EQ(cache.entry()->name, c.expected);
    } else {
      EXPECT_EQ(device, nullptr);
      EXPECT_FALSE(cache.entry().has_value());  // a miss caches nothing
    }
    EXPECT_EQ(logs->starting_with(c.log_prefix).size(), before + 1);
    host->restore_enumeration();
  }
  EXPECT_EQ(logs->starting_with("device resolve: clamshell_check=").at(0).message.ends_with("(clamshell=false)"),
            true);
  EXPECT_EQ(logs->starting_with("device resolve: enumerate=").back().message.ends_with("(found=false)"), true);
}

TEST_F(RecordingManagerTest, TheCacheSparesTheEnumerationAndAMissKeepsItsEntry) {
  add_mic("USB Mic");
  settings::AppSettings s;
  s.selected_microphone = "USB Mic";
  DeviceCache cache;
  auto first = resolve_input_device(*app, cache, s);
  EXPECT_EQ(host->enumerations(), 1u);
  EXPECT_EQ(resolve_input_device(*app, cache, s), first);
  EXPECT_EQ(host->enumerations(), 1u);
  EXPECT_EQ(logs->count("device resolve: cache hit for 'USB Mic'"), 1u);

  // A name that is not found enumerates every time and leaves the entry alone.
  s.selected_microphone = "Ghost";
  EXPECT_EQ(resolve_input_device(*app, cache, s), nullptr);
  EXPECT_EQ(resolve_input_device(*app, cache, s), nullptr);
  EXPECT_EQ(host->enumerations(), 3u);
  ASSERT_TRUE(cache.entry().has_value());
  EXPECT_EQ(cache.entry()->name, "USB Mic");
}

// ---- the stream ------------------------------------------------------------------

TEST_F(RecordingManagerTest, ASecondStartOfAnOpenStreamReturnsAtOnce) {
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  EXPECT_EQ(mic->running_streams(), 0u);  // on demand: closed until needed
  ASSERT_TRUE(manager->start_microphone_stream().ok());
  ASSERT_TRUE(manager->start_microphone_stream().ok());
  EXPECT_EQ(logs->count("Microphone stream already active"), 1u);
  EXPECT_EQ(logs->starting_with("Microphone stream initialized in ").size(), 1u);
  EXPECT_EQ(logs->starting_with("mic stream breakdown: device_resolve=").size(), 1u);
  EXPECT_EQ(mic->calls().build_input, 1);
  EXPECT_EQ(mic->running_streams(), 1u);

  manager->stop_microphone_stream();
  EXPECT_EQ(mic->running_streams(), 0u);
  manager->stop_microphone_stream();  // nothing to close
  EXPECT_EQ(logs->count("Microphone stream stopped"), 1u);
}

TEST_F(RecordingManagerTest, AnUnpluggedCachedMicrophoneIsRetriedOnTheDefault) {
  auto builtin = add_mic("Built-in");
  auto usb = add_mic("USB Mic");
  configure([](auto& s) { s.selected_microphone = "USB Mic"; });
  auto manager = make_manager();
  ASSERT_TRUE(manager->start_microphone_stream().ok());
  EXPECT_EQ(usb->running_streams(), 1u);
  manager->stop_microphone_stream();

  usb->unplug();
  ASSERT_TRUE(manager->start_microphone_stream().ok());
  EXPECT_EQ(logs->starting_with("Recorder open failed (").size(), 1u);
  EXPECT_EQ(logs->starting_with("Recorder open failed (").at(0).level, log::Level::Warn);
  EXPECT_EQ(builtin->running_streams(), 1u);
  EXPECT_FALSE(manager->device_cache().entry().has_value());
}

TEST_F(RecordingManagerTest, AnUnmatchedNameOpensTheDefaultAndEnumeratesAgainNextTime) {
  auto builtin = add_mic("Built-in");
  add_mic("USB Mic");
  configure([](auto& s) { s.selected_microphone = "USB MIC"; });
  auto manager = make_manager();
  ASSERT_TRUE(manager->start_microphone_stream().ok());
  EXPECT_EQ(builtin->running_streams(), 1u);
  EXPECT_FALSE(manager->device_cache().entry().has_value());
  manager->stop_microphone_stream();
  ASSERT_TRUE(manager->start_microphone_stream().ok());
  EXPECT_EQ(host->enumerations(), 2u);
}

TEST_F(RecordingManagerTest, AFailedRetryReportsTheSecondErrorAndTriesNoMore) {
  auto mic = add_mic("Built-in");
  mic->fail_build("device busy");
  auto manager = make_manager();
  auto opened = manager->start_microphone_stream();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Failed to open recorder: Failed to build input stream: device busy");
  EXPECT_EQ(mic->calls().build_input, 2);
  EXPECT_EQ(mic->running_streams(), 0u);

  // The recorder survives the failure; the device works again later.
  mic->clear_failures();
  EXPECT_TRUE(manager->start_microphone_stream().ok());
  EXPECT_EQ(mic->running_streams(), 1u);
}

TEST_F(RecordingManagerTest, ADetectorThatCannotBeCreatedIsTriedAgainNextTime) {
  add_mic("Built-in");
  const auto empty = env.scratch / "no-models";
  fs::create_directories(empty);
  resources->set_root(empty);
  auto manager = make_manager();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto opened = manager->start_microphone_stream();
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().starts_with("Failed to create SileroVad: Failed to create VAD: ")) << opened.error();
  }
  auto started = manager->try_start_recording("transcribe", VadMode::Normal);
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(started.error().starts_with("Failed to create SileroVad: ")) << started.error();
  EXPECT_EQ(logs->starting_with("Failed to open microphone stream: Failed to create SileroVad: ").size(), 1u);
  EXPECT_FALSE(manager->recording_in_progress());

  resources->fail_with("resource folder unreadable");
  EXPECT_EQ(manager->ensure_recorder().error(), "Failed to resolve VAD path: resource folder unreadable");

  resources->set_root(source_dir());
  EXPECT_TRUE(manager->start_microphone_stream().ok());
  fs::remove_all(empty);
}

TEST_F(RecordingManagerTest, AnAlwaysOnMicrophoneOpensAtCreationOrStopsTheStart) {
  configure([](auto& s) { s.always_on_microphone = true; });
  auto created = AudioRecordingManager::create(*app, hooks());
  ASSERT_FALSE(created.ok());
  // The cause, which start-up's fatal message carries after its own words.
  EXPECT_EQ(created.error(), "Failed to open recorder: No input device found");

  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  EXPECT_EQ(mic->running_streams(), 1u);
  // Always on: a recording uses the open stream and leaves it open.
  ASSERT_TRUE(record(*manager, *mic, ramp(480)).has_value());
  EXPECT_EQ(mic->running_streams(), 1u);
  EXPECT_EQ(mic->calls().build_input, 1);
}

// ---- the two commands ------------------------------------------------------------

TEST_F(RecordingManagerTest, SelectingAMicrophoneStoresItsNameButDefaultMeansNone) {
  auto manager = make_manager();
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"USB Mic", "USB Mic"}, {"default", std::nullopt}, {"Default", "Default"}, {"", ""}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(manager->set_selected_microphone(name).ok());
    EXPECT_EQ(stored().selected_microphone, expected);
  }
}

TEST_F(RecordingManagerTest, SelectingAMicrophoneReopensOnlyAnOpenStream) {
  auto builtin = add_mic("Built-in");
  auto usb = add_mic("USB Mic");
  auto manager = make_manager();
  ASSERT_TRUE(manager->set_selected_microphone("USB Mic").ok());
  EXPECT_EQ(usb->calls().build_input + builtin->calls().build_input, 0);  // closed stays closed

  ASSERT_TRUE(manager->set_selected_microphone("default").ok());
  ASSERT_TRUE(manager->start_microphone_stream().ok());
  EXPECT_EQ(builtin->running_streams(), 1u);
  ASSERT_TRUE(manager->set_selected_microphone("USB Mic").ok());
  EXPECT_EQ(builtin->running_streams(), 0u);
  EXPECT_EQ(usb->running_streams(), 1u);

  usb->fail_build("device busy");
  ASSERT_TRUE(manager->set_selected_microphone("default").ok());
  ASSERT_EQ(builtin->running_streams(), 1u);
  auto failed = manager->set_selected_microphone("USB Mic");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Failed to update selected device: Failed to open recorder: Failed to build input stream: device busy");
  EXPECT_EQ(builtin->running_streams() + usb->running_streams(), 0u);
  EXPECT_EQ(stored().selected_microphone, "USB Mic");
}

TEST_F(RecordingManagerTest, ARecordingLosesItsSamplesButNotItsStateWhenTheMicrophoneChanges) {
  configure([](auto& s) { s.always_on_microphone = true; });
  auto builtin = add_mic("Built-in");
  auto usb = add_mic("USB Mic");
  auto manager = make_manager();
  const auto generation = manager->current_stop_generation();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  builtin->feed(SimBuffer::from_floats(SampleFormat::F32, ramp(4800)));
  ASSERT_TRUE(builtin->wait_drained());
  ASSERT_TRUE(manager->set_selected_microphone("USB Mic").ok());
  EXPECT_TRUE(manager->recording_in_progress());
  auto samples = manager->stop_recording("transcribe", generation);
  ASSERT_TRUE(samples.has_value());
  EXPECT_TRUE(samples->empty());
}

TEST_F(RecordingManagerTest, SwitchingToAlwaysOnOpensTheStreamAndBackClosesIt) {
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  ASSERT_TRUE(manager->update_microphone_mode(true).ok());
  EXPECT_TRUE(stored().always_on_microphone);
  EXPECT_EQ(mic->running_streams(), 1u);
  ASSERT_TRUE(record(*manager, *mic, ramp(480)).has_value());
  EXPECT_EQ(mic->running_streams(), 1u);  // recordings leave an always-on stream open
  EXPECT_EQ(mic->calls().build_input, 1);

  ASSERT_TRUE(manager->update_microphone_mode(false).ok());
  EXPECT_FALSE(stored().always_on_microphone);
  EXPECT_EQ(mic->running_streams(), 0u);
  // On demand again: a recording opens the stream and its stop closes it.
  ASSERT_TRUE(record(*manager, *mic, ramp(480)).has_value());
  EXPECT_EQ(mic->calls().build_input, 2);
  EXPECT_EQ(mic->running_streams(), 0u);
}

TEST_F(RecordingManagerTest, LeavingAlwaysOnDuringARecordingClosesTheStreamAtItsStop) {
  configure([](auto& s) { s.always_on_microphone = true; });
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  const auto generation = manager->current_stop_generation();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  ASSERT_TRUE(manager->update_microphone_mode(false).ok());
  EXPECT_EQ(mic->running_streams(), 1u);
  mic->feed(SimBuffer::from_floats(SampleFormat::F32, ramp(960)));
  ASSERT_TRUE(mic->wait_drained());
  auto samples = manager->stop_recording("transcribe", generation);
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->size(), kPaddedRecordingSamples);
  EXPECT_EQ(mic->running_streams(), 0u);
}

TEST_F(RecordingManagerTest, AFailedSwitchToAlwaysOnKeepsWorkingOnDemandUntilTheNextStart) {
  auto manager = make_manager();
  auto switched = manager->update_microphone_mode(true);
  ASSERT_FALSE(switched.ok());
  EXPECT_EQ(switched.error(), "Failed to update microphone mode: Failed to open recorder: No input device found");
  EXPECT_TRUE(stored().always_on_microphone);

  // On demand still: a recording opens the stream and its stop closes it.
  auto mic = add_mic("Built-in");
  auto samples = record(*manager, *mic, ramp(480));
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->size(), kPaddedRecordingSamples);
  EXPECT_EQ(mic->calls().build_input, 1);
  EXPECT_EQ(mic->running_streams(), 0u);

  // The stored setting rules the next start-up.
  mic->fail_build("device busy");
  auto next = AudioRecordingManager::create(*app, hooks());
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error(), "Failed to open recorder: Failed to build input stream: device busy");
}

// ---- recordings ------------------------------------------------------------------

TEST(PadShortRecording, PadsOnlyNonEmptyRecordingsShorterThanOneSecond) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {1, 20'000}, {15'999, 20'000}, {16'000, 16'000}, {25'000, 25'000}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    std::vector<float> samples(in, 0.5f);
    pad_short_recording(samples);
    ASSERT_EQ(samples.size(), out);
    if (in > 0) {
      EXPECT_EQ(samples.front(), 0.5f);
      EXPECT_EQ(samples[in - 1], 0.5f);
    }
    if (out > in) {
      EXPECT_EQ(samples[in], 0.0f);
      EXPECT_EQ(samples.back(), 0.0f);
    }
  }
}

TEST_F(RecordingManagerTest, ARecordingReturnsItsSamplesPaddedToAtLeastOneAndAQuarterSeconds) {
  // Off keeps every frame and a 16 kHz device needs no conversion, so the
  // recording holds exactly what was fed (whole 480-sample frames).
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {480, 20'000}, {15'840, 20'000}, {16'320, 16'320}};
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  for (const auto& [fed, expected] : cases) {
    SCOPED_TRACE(fed);
    const auto input = ramp(fed);
    auto samples = record(*manager, *mic, input);
    ASSERT_TRUE(samples.has_value());
    ASSERT_EQ(samples->size(), expected);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), samples->begin()));
    EXPECT_TRUE(std::all_of(samples->begin() + static_cast<std::ptrdiff_t>(fed), samples->end(),
                            [](float v) { return v == 0.0f; }));
    EXPECT_EQ(mic->running_streams(), 0u);  // on demand, no lazy close
  }
  EXPECT_EQ(logs->starting_with("Extra recording buffer").size(), 0u);
  EXPECT_EQ(logs->starting_with("Recording started for binding transcribe").size(), 4u);
}

TEST_F(RecordingManagerTest, OnlyTheBindingThatStartedARecordingStopsIt) {
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  const auto generation = manager->current_stop_generation();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  EXPECT_EQ(manager->try_start_recording("chat_dictate", VadMode::Off).error(), "Already recording");
  EXPECT_EQ(manager->stop_recording("chat_dictate", generation), std::nullopt);
  EXPECT_EQ(manager->stop_recording("Transcribe", generation), std::nullopt);
  EXPECT_TRUE(manager->recording_in_progress());
  EXPECT_EQ(mic->running_streams(), 1u);

  mic->feed(SimBuffer::from_floats(SampleFormat::F32, ramp(16'000)));
  ASSERT_TRUE(mic->wait_drained());
  auto samples = manager->stop_recording("transcribe", generation);
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->size(), 16'320u);  // the last partial frame completed with zeros
  EXPECT_FALSE(manager->recording_in_progress());
  EXPECT_EQ(manager->stop_recording("transcribe", generation), std::nullopt);
}

TEST_F(RecordingManagerTest, TheTailRunsItsFullLengthWhileNewStartsAreRefused) {
  configure([](auto& s) { s.extra_recording_buffer_ms = 60; });
  add_mic("Built-in");
  auto manager = make_manager();
  const auto generation = manager->current_stop_generation();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  auto stop = std::async(std::launch::async, [&] { return manager->stop_recording("transcribe", generation); });

  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(59ms);
  EXPECT_EQ(stop.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(manager->recording_in_progress());
  EXPECT_EQ(manager->try_start_recording("chat_dictate", VadMode::Off).error(), "Already recording");
  // The tail goes back to sleep for its last millisecond.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(1ms);
  ASSERT_EQ(stop.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(stop.get().has_value());
  EXPECT_EQ(logs->count("Extra recording buffer: sleeping 60ms before stopping"), 1u);
  EXPECT_FALSE(manager->recording_in_progress());
}

TEST_F(RecordingManagerTest, ACancellationDuringTheTailEndsItWithinOneSlice) {
  configure([](auto& s) { s.extra_recording_buffer_ms = 5'000; });
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  const auto generation = manager->current_stop_generation();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  auto stop = std::async(std::launch::async, [&] { return manager->stop_recording("transcribe", generation); });
  ASSERT_TRUE(clock->wait_for_sleepers(1));

  manager->cancel_recording();
  EXPECT_EQ(logs->count("Cancellation requested while recording is stopping"), 1u);
  // The first slice is at most 25 ms, so this wakes the stop, which then sees the cancellation.
  clock->advance(25ms);
  ASSERT_EQ(stop.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(stop.get(), std::nullopt);
  EXPECT_EQ(logs->count("Recording stop cancelled during extra buffer"), 1u);
  EXPECT_EQ(logs->count("Recording stop cancelled; discarding captured samples"), 1u);
  // The recorder was still stopped and the stream closed under the on-demand rules.
  EXPECT_FALSE(manager->recording_in_progress());
  EXPECT_EQ(mic->running_streams(), 0u);
}

TEST_F(RecordingManagerTest, ACancelledRecordingDropsItsSamples) {
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  manager->cancel_recording();  // nothing to cancel
  const auto generation = manager->current_stop_generation();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  mic->feed(SimBuffer::from_floats(SampleFormat::F32, ramp(4800)));
  ASSERT_TRUE(mic->wait_drained());
  manager->cancel_recording();
  EXPECT_FALSE(manager->recording_in_progress());
  EXPECT_EQ(mic->running_streams(), 0u);
  EXPECT_EQ(manager->stop_recording("transcribe", generation), std::nullopt);

  // A stop that read its generation before a cancellation gives up its samples.
  const auto stale = manager->current_stop_generation();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  manager->cancel_recording();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  EXPECT_EQ(manager->stop_recording("transcribe", stale), std::nullopt);
  EXPECT_EQ(logs->count("Recording stop cancelled; discarding captured samples"), 1u);
}

TEST_F(RecordingManagerTest, WatchersAreToldWhenARecordingBeginsOrEndsAndOnlyThen) {
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  int told = 0;
  manager->changes().watch([&] { ++told; });
  const auto generation = manager->current_stop_generation();
  struct Step {
    const char* what;
    std::function<void()> act;
    int told;
  };
  const Step steps[] = {
      {"a start", [&] { ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok()); }, 1},
      {"a refused start", [&] { ASSERT_FALSE(manager->try_start_recording("other", VadMode::Off).ok()); }, 1},
      {"a stop by another binding", [&] { (void)manager->stop_recording("other", generation); }, 1},
      {"reading the state", [&] { ASSERT_TRUE(manager->recording_in_progress()); }, 1},
      {"the stop", [&] { ASSERT_TRUE(manager->stop_recording("transcribe", generation)); }, 2},
      {"a cancellation with nothing running", [&] { manager->cancel_recording(); }, 2},
      {"a second start", [&] { ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok()); }, 3},
      {"its cancellation", [&] { manager->cancel_recording(); }, 4},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(told, step.told) << "after " << step.what;
  }
}

TEST_F(RecordingManagerTest, WithoutAWorkerAStopReturnsNothingCapturedAtOnce) {
  // An always-on stream that failed to reopen leaves the recorder without a
  // worker: starts still succeed, and stops must not wait for it.
  configure([](auto& s) { s.always_on_microphone = true; });
  auto builtin = add_mic("Built-in");
  auto broken = add_mic("Broken");
  broken->fail_build("device busy");
  auto manager = make_manager();
  ASSERT_FALSE(manager->set_selected_microphone("Broken").ok());
  ASSERT_EQ(builtin->running_streams() + broken->running_streams(), 0u);

  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Normal).ok());
  auto samples = manager->stop_recording("transcribe", manager->current_stop_generation());
  ASSERT_TRUE(samples.has_value());
  EXPECT_TRUE(samples->empty());
  const auto failed = logs->starting_with("stop() failed: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::Error);

  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Normal).ok());
  manager->cancel_recording();
  EXPECT_FALSE(manager->recording_in_progress());
}

// A stop or a cancellation finishes with the stream before a new recording can
// start, so the new one never has its stream closed or its samples taken.
TEST_F(RecordingManagerTest, ARecordingStartedRightAfterAnotherEndedKeepsItsStream) {
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  for (bool cancel : {false, true}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(testing::Message() << (cancel ? "cancel " : "stop ") << round);
      const auto generation = manager->current_stop_generation();
      ASSERT_TRUE(manager->try_start_recording("first", VadMode::Off).ok());
      std::thread ender([&] {
        if (cancel) {
          manager->cancel_recording();
        } else {
          (void)manager->stop_recording("first", generation);
        }
      });
      while (!manager->try_start_recording("second", VadMode::Off).ok()) std::this_thread::yield();
      ender.join();
      EXPECT_EQ(mic->running_streams(), 1u);
      mic->feed(SimBuffer::from_floats(SampleFormat::F32, ramp(480)));
      ASSERT_TRUE(mic->wait_drained());
      auto samples = manager->stop_recording("second", manager->current_stop_generation());
      ASSERT_TRUE(samples.has_value());
      EXPECT_EQ(samples->size(), kPaddedRecordingSamples);
      EXPECT_EQ(samples->front(), ramp(1).front());
    }
  }
}

TEST_F(RecordingManagerTest, KeptSamplesReachTheSampleHookAndLevelsTheOverlay) {
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  overlay_shown->store(true);
  const auto generation = manager->current_stop_generation();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  mic->feed(SimBuffer::from_floats(SampleFormat::F32, ramp(1440)));
  const bool levels_sent = events->wait_for("mic-level", 1);
  overlay_shown->store(false);
  auto samples = manager->stop_recording("transcribe", generation);
  ASSERT_TRUE(levels_sent);
  EXPECT_EQ(events->named("mic-level").at(0).target, platform::EventTarget::window("recording_overlay"));
  ASSERT_TRUE(samples.has_value());

  std::lock_guard lock(forwarded->mutex);
  EXPECT_TRUE(forwarded->all_speech);
  EXPECT_EQ(forwarded->samples, ramp(1440));
}

// On demand the stream opens for the recording, so the first audio it
// delivers (here audio the device held until then, delivered at once) is the
// start of the user's words: the recording and the live stream's hook keep it,
// even when the recorder's worker takes that chunk before the start could
// follow the open (the open's report is held until the worker has it).
TEST_F(RecordingManagerTest, OnDemandTheStreamsFirstAudioBelongsToTheRecording) {
  struct WorkerFirst final : log::Output {
    std::shared_ptr<log::CaptureOutput> logs;
    bool enabled(log::Level, std::string_view) const override { return true; }
    void write(const log::Record& record) override {
      if (record.message.starts_with("Microphone stream initialized")) {
        EXPECT_TRUE(logs->wait_for("first audio chunk arrived 0ns after stream start (1020.0ms of audio)", 1));
      }
    }
  };
  auto gate = std::make_shared<WorkerFirst>();
  gate->logs = logs;
  log::add_output(gate);
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  const auto words = ramp(16'320);
  mic->feed(SimBuffer::from_floats(SampleFormat::F32, words));
  const auto started = manager->try_start_recording("transcribe", VadMode::Off);
  log::remove_output(gate);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(mic->wait_drained());
  auto samples = manager->stop_recording("transcribe", manager->current_stop_generation());
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(*samples, words);
  std::lock_guard lock(forwarded->mutex);
  EXPECT_EQ(forwarded->samples, words);
}

// ---- the lazy close ----------------------------------------------------------------

TEST_F(RecordingManagerTest, ALazyCloseShutsTheIdleStreamAfterThirtySeconds) {
  configure([](auto& s) { s.lazy_stream_close = true; });
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  ASSERT_TRUE(record(*manager, *mic, ramp(480)).has_value());
  EXPECT_EQ(mic->running_streams(), 1u);

  clock->advance(29s);
  EXPECT_EQ(mic->running_streams(), 1u);
  clock->advance(1s);
  EXPECT_EQ(logs->count("Closing idle microphone stream after 30s"), 1u);
  EXPECT_EQ(mic->running_streams(), 0u);
}

// Two recordings `gap` apart: the first one's lazy close is void by the time
// it would fire, the second one's closes the stream 30 s after its stop.
void RecordingManagerTest::second_recording_restarts_the_lazy_close(Clock::Duration gap) {
  configure([](auto& s) { s.lazy_stream_close = true; });
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  ASSERT_TRUE(record(*manager, *mic, ramp(480)).has_value());
  clock->advance(gap);
  ASSERT_TRUE(record(*manager, *mic, ramp(480)).has_value());

  clock->advance(kLazyCloseDelay - gap);  // the first wait would end here
  EXPECT_EQ(mic->running_streams(), 1u);
  clock->advance(gap);  // 30 s after the second stop
  EXPECT_EQ(mic->running_streams(), 0u);
  EXPECT_EQ(logs->count("Closing idle microphone stream after 30s"), 1u);
  EXPECT_EQ(mic->calls().build_input, 1);  // the second recording reused the open stream
}

TEST_F(RecordingManagerTest, ARecordingTenSecondsLaterKeepsTheStreamOpen) {
  second_recording_restarts_the_lazy_close(10s);
}

TEST_F(RecordingManagerTest, OfTwoStopsFiveSecondsApartOnlyTheSecondCloses) {
  second_recording_restarts_the_lazy_close(5s);
}

TEST_F(RecordingManagerTest, ALazyCloseLeavesARunningRecordingAndAGoneManagerAlone) {
  // An always-on manager keeps its stream across recordings, so nothing voids
  // the lazy close scheduled here by hand.
  configure([](auto& s) { s.always_on_microphone = true; });
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  manager->schedule_lazy_close();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  clock->advance(30s);
  EXPECT_EQ(mic->running_streams(), 1u);
  ASSERT_TRUE(manager->stop_recording("transcribe", manager->current_stop_generation()).has_value());

  manager->schedule_lazy_close();
  clock->advance(30s);
  EXPECT_EQ(mic->running_streams(), 0u);
  EXPECT_EQ(logs->count("Closing idle microphone stream after 30s"), 1u);

  auto other = make_manager();
  other->schedule_lazy_close();
  other.reset();
  clock->advance(30s);
  EXPECT_EQ(logs->count("Closing idle microphone stream after 30s"), 1u);
}

// ---- a worker that died ----------------------------------------------------------

TEST_F(RecordingManagerTest, ARecorderWorkerThatDiedIsReopenedByTheNextStart) {
  configure([](auto& s) { s.always_on_microphone = true; });
  auto mic = add_mic("Built-in");
  auto manager = make_manager();
  ASSERT_EQ(mic->running_streams(), 1u);

  // The live stream's hook throws: the worker ends, the stream only looks open.
  forwarded->throw_next = true;
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  mic->feed(SimBuffer::from_floats(SampleFormat::F32, ramp(480)));
  ASSERT_TRUE(logs->wait_for("Microphone stream ended by an unexpected error: live stream failed", 1));
  auto lost = manager->stop_recording("transcribe", manager->current_stop_generation());
  ASSERT_TRUE(lost.has_value());
  EXPECT_TRUE(lost->empty());

  // The next start notices and opens the stream again; recording works.
  auto samples = record(*manager, *mic, ramp(960));
  ASSERT_TRUE(samples.has_value());
  ASSERT_EQ(samples->size(), kPaddedRecordingSamples);
  EXPECT_TRUE(std::equal(samples->begin(), samples->begin() + 960, ramp(960).begin()));
  EXPECT_EQ(logs->count("Microphone worker has stopped; reopening the stream"), 1u);
  EXPECT_EQ(mic->calls().build_input, 2);
  EXPECT_EQ(mic->running_streams(), 1u);
}

// ---- speaker mute ------------------------------------------------------------------

TEST_F(RecordingManagerTest, MutingNeedsTheSettingAndAnOpenStream) {
  struct Case {
    bool setting;
    bool open;
    std::vector<bool> after_apply;   // requests this case adds
    std::vector<bool> after_remove;
  };
  const Case cases[] = {
      {true, false, {}, {}},
      {false, true, {}, {}},
      {true, true, {true}, {true, false}},
  };
  add_mic("Built-in");
  host->add_output("Speakers");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", open " << c.open);
    configure([&](auto& s) { s.mute_while_recording = c.setting; });
    auto manager = make_manager();
    const auto before = host->mute_requests().size();
    auto added = [&] {
      auto all = host->mute_requests();
      return std::vector<bool>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    if (c.open) {
      ASSERT_TRUE(manager->start_microphone_stream().ok());
    }
    manager->apply_mute_while_recording();
    EXPECT_EQ(added(), c.after_apply);
    manager->remove_mute();
    EXPECT_EQ(added(), c.after_remove);
    manager->remove_mute();
    EXPECT_EQ(added(), c.after_remove);
    EXPECT_FALSE(host->output_muted());
  }
  EXPECT_EQ(logs->count("Mute applied"), 1u);
  EXPECT_EQ(logs->count("Mute removed"), 1u);
}

TEST_F(RecordingManagerTest, ClosingTheStreamUnmutesTheSpeakers) {
  configure([](auto& s) { s.mute_while_recording = true; });
  auto mic = add_mic("Built-in");
  host->add_output("Speakers");
  auto manager = make_manager();
  ASSERT_TRUE(manager->try_start_recording("transcribe", VadMode::Off).ok());
  manager->apply_mute_while_recording();
  EXPECT_TRUE(host->output_muted());
  auto samples = manager->stop_recording("transcribe", manager->current_stop_generation());
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(host->mute_requests(), (std::vector<bool>{true, false}));
  manager->remove_mute();
  EXPECT_EQ(host->mute_requests(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(host->output_muted());
}

}  // namespace
}  // namespace murmex::audio
