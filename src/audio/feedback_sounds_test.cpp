// Feedback sounds over the simulated desktop: which file a theme and kind
// name, which speaker plays it at which volume, the switches that silence
// them, and failures that stay in the log.
#include "audio/feedback_sounds.h"
#include "audio/sound_player.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "audio/testing/feedback_harness.h"
#include "platform/resources.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_platform.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "platform/testing/system_texts.h"

namespace murmex::audio {
namespace {

namespace fs = std::filesystem;
using platform::DataFlow;
using platform::sim::SimAudioHost;
using platform::sim::SimEndpoint;
using settings::AppSettings;
using settings::SoundTheme;
using namespace test_support::feedback;

constexpr const char* kFeedbackTarget = "murmex_app_lib::audio_feedback";
constexpr auto kLimit = std::chrono::seconds(30);

bool has_warning(const log::CaptureOutput& capture) {
  for (const auto& r : capture.records())
    if (r.level <= log::Level::Warn && r.target == kFeedbackTarget) return true;
  return false;
}

std::size_t records_of(const log::CaptureOutput& capture, std::string_view target) {
  std::size_t n = 0;
  for (const auto& r : capture.records()) n += r.target == target;
  return n;
}

// ---- paths ---------------------------------------------------------------------

TEST(FeedbackSoundPath, EachThemeAndKindNamesItsFile) {
  Harness h;
  const fs::path shipped = h.resources->root / "resources";
  const fs::path data = h.data_dir();
  struct Case {
    SoundTheme theme;
    FeedbackSound kind;
    fs::path expected;
  };
  const Case cases[] = {
      {SoundTheme::Marimba, FeedbackSound::Start, shipped / "marimba_start.wav"},
      {SoundTheme::Marimba, FeedbackSound::Stop, shipped / "marimba_stop.wav"},
      {SoundTheme::Pop, FeedbackSound::Start, shipped / "pop_start.wav"},
      {SoundTheme::Pop, FeedbackSound::Stop, shipped / "pop_stop.wav"},
      {SoundTheme::Custom, FeedbackSound::Start, data / "custom_start.wav"},
      {SoundTheme::Custom, FeedbackSound::Stop, data / "custom_stop.wav"},
      {SoundTheme::Marimba, FeedbackSound::Expand, shipped / "expand.wav"},
      {SoundTheme::Pop, FeedbackSound::Expand, shipped / "expand.wav"},
      {SoundTheme::Custom, FeedbackSound::Expand, shipped / "expand.wav"},
  };
  for (const auto& c : cases) {
    // The user's files need not exist; the path is named all the same.
    EXPECT_EQ(resolve_feedback_sound_path(*h.app, c.theme, c.kind), c.expected)
        << settings::to_name(c.theme) << " " << static_cast<int>(c.kind);
  }
}

TEST(FeedbackSoundPath, NoPathWhenTheFolderCannotBeDetermined) {
  Harness h;
  // No resource folder: the shipped sounds have no path, the user's still do.
  h.resources->failure = "resource directory unknown";
  EXPECT_EQ(resolve_feedback_sound_path(*h.app, SoundTheme::Pop, FeedbackSound::Start), std::nullopt);
  EXPECT_EQ(resolve_feedback_sound_path(*h.app, SoundTheme::Custom, FeedbackSound::Expand), std::nullopt);
  EXPECT_EQ(resolve_feedback_sound_path(*h.app, SoundTheme::Custom, FeedbackSound::Stop),
            h.data_dir() / "custom_stop.wav");

  // No data folder: the other way round.
  Harness profile_less(false);
  ASSERT_FALSE(settings::app_data_dir(*profile_less.app).ok()) << "the simulated profile should be unknown";
  EXPECT_EQ(resolve_feedback_sound_path(*profile_less.app, SoundTheme::Custom, FeedbackSound::Start), std::nullopt);
  EXPECT_EQ(resolve_feedback_sound_path(*profile_less.app, SoundTheme::Marimba, FeedbackSound::Stop),
            profile_less.resources->root / "resources/marimba_stop.wav");
}

// ---- device and volume -------------------------------------------------------------

TEST(PlaySound, ChoosesTheOutputDeviceByItsExactName) {
  // Endpoints in enumeration order: 0 Speakers (the default), 1 Mic,
  // 2 Headphones, then what a case adds.
  constexpr int kSpeakers = 0, kHeadphones = 2, kAdded = 3, kNone = -1;
  struct Case {
    const char* name;
    std::optional<std::string> setting;
    std::function<void(Harness&)> arrange;
    int plays_on;
    bool warns;
    std::string error = {};
  };
  const Case cases[] = {
      {"no setting", std::nullopt, nullptr, kSpeakers, false},
      {"Default", "Default", nullptr, kSpeakers, false},
      {"exact name", "Headphones", nullptr, kHeadphones, false},
      {"other letter case", "headphones", nullptr, kSpeakers, true},
      {"unknown name", "HDMI", nullptr, kSpeakers, true},
      {"name of a microphone only", "Mic", nullptr, kSpeakers, true},
      {"first of two with the name", "Twin",
       [](Harness& h) {
         h.host->add_output("Twin");
         h.host->add_output("Twin");
       },
       kAdded, false},
      {"unreadable microphone name is skipped", "Twin",
       [](Harness& h) {
         h.host->add_input("Broken mic")->fail_name("no property store");
         h.host->add_output("Twin");
       },
       kAdded + 1, false},
      {"unreadable speaker name after the match", "Headphones",
       [](Harness& h) { h.host->add_output("Broken")->fail_name("no property store"); }, kHeadphones, false},
      {"unreadable speaker name before the match", "Headphones",
       [](Harness& h) { h.speakers->fail_name("no property store"); }, kNone, false, "no property store"},
      {"enumeration fails", "Headphones", [](Harness& h) { h.host->fail_enumeration("enumerator unavailable"); },
       kNone, false, "enumerator unavailable"},
      {"no enumeration for the default", std::nullopt,
       [](Harness& h) { h.host->fail_enumeration("enumerator unavailable"); }, kSpeakers, false},
      {"no default speaker", std::nullopt, [](Harness& h) { h.host->set_default(DataFlow::Render, nullptr); }, kNone,
       false, "No default output device available"},
      {"unknown name and no default speaker", "HDMI",
       [](Harness& h) { h.host->set_default(DataFlow::Render, nullptr); }, kNone, true,
       "No default output device available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.host->add_input("Mic");
    h.host->add_output("Headphones");
    if (c.arrange) c.arrange(h);
    h.set([&](AppSettings& s) { s.selected_output_device = c.setting; });
    log::ScopedCapture capture;

    auto result = play_sound(*h.app, h.resources->root / "resources/pop_start.wav");

    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
    h.host->restore_enumeration();
    auto endpoints = h.host->active_endpoints();
    ASSERT_TRUE(endpoints.ok());
    for (int i = 0; i < static_cast<int>(endpoints->size()); ++i) {
      const auto& endpoint = static_cast<const SimEndpoint&>(*endpoints->at(i));
      EXPECT_EQ(Harness::played(endpoint), i == c.plays_on ? std::vector<int>{kPopStart} : std::vector<int>{})
          << "endpoint " << i;
    }
    EXPECT_EQ(capture->find(fmt::format("Device '{}' not found, using default device", c.setting.value_or(""))).size(),
              c.warns ? 1u : 0u);
    EXPECT_EQ(has_warning(*capture), c.warns);
    EXPECT_EQ(capture->find("Using default device").size(), !c.setting || *c.setting == "Default" ? 1u : 0u);
    // A fallback never rewrites the stored choice.
    EXPECT_EQ(settings::get_settings(*h.app).selected_output_device, c.setting);
  }
}

TEST(PlaySound, StoredVolumeScalesTheSoundClampedToZeroToOne) {
  // Written as raw numbers: 1e39 and -1e39 do not fit a 32-bit float and read
  // back as the largest float of their sign.
  const struct {
    double stored;
    float gain;
  } cases[] = {{0.5, 0.5f}, {0.25, 0.25f}, {2.5, 1.0f}, {-1.0, 0.0f}, {1e39, 1.0f}, {-1e39, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Harness h;
    settings::get_settings(*h.app);  // stores the defaults
    auto record = *h.store().get(settings::kSettingsKey);
    record["audio_feedback_volume"] = c.stored;
    h.store().set(settings::kSettingsKey, record);

    ASSERT_TRUE(play_sound(*h.app, h.resources->root / "resources/marimba_stop.wav").ok());

    const auto playbacks = h.speakers->playbacks();
    ASSERT_EQ(playbacks.size(), 1u);
    const float expected = c.gain * (kMarimbaStop / 32768.0f);
    ASSERT_GE(playbacks[0].samples.size(), 2 * kSoundFrames);
    for (std::size_t i = 0; i < 2 * kSoundFrames; ++i) ASSERT_EQ(playbacks[0].samples[i], expected) << i;
    // Playback clamps; the setting keeps what the user stored.
    EXPECT_EQ(*h.store().get(settings::kSettingsKey), record);
    constexpr double kMax = std::numeric_limits<float>::max();
    EXPECT_EQ(settings::get_settings(*h.app).audio_feedback_volume, static_cast<float>(std::clamp(c.stored, -kMax, kMax)));
  }
}

TEST(PlaySound, AStalledSpeakerEndsThePlayWithALoggedErrorAtItsDeadline) {
  Harness h;
  h.speakers->stall();
  log::ScopedCapture capture;
  const fs::path path = h.resources->root / "resources/expand.wav";
  auto decoder = SoundDecoder::open_file(path);
  ASSERT_TRUE(decoder.ok());
  const auto length = std::chrono::duration_cast<Clock::Duration>(
      std::chrono::duration<double>(static_cast<double>(decoder->frames()) / decoder->sample_rate()));

  auto play = std::async(std::launch::async, [&] { play_sound_file(*h.app, path); });
  // The deadline is set before the stream starts.
  ASSERT_TRUE(h.speakers->wait_running(1));
  // Bounded by the sound's length plus a grace of two seconds, not by the device.
  h.clock->advance(length + std::chrono::seconds(2) - std::chrono::milliseconds(1));
  EXPECT_EQ(play.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  h.clock->advance(std::chrono::milliseconds(1));
  ASSERT_EQ(play.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  const auto logged = capture->find(fmt::format("Failed to play sound '{}': {}", path.string(),
                                                "Playback stalled: the output device stopped taking audio"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Error);
  EXPECT_EQ(logged[0].target, kFeedbackTarget);
  EXPECT_EQ(h.speakers->running_streams(), 0u);
}

// ---- when sounds play ---------------------------------------------------------------

TEST(FeedbackSounds, StartAndStopFollowTheThemeWhileFeedbackIsOn) {
  struct Case {
    SoundTheme theme;
    int start;
    int stop;
  };
  for (const Case c : {Case{SoundTheme::Marimba, kMarimbaStart, kMarimbaStop}, Case{SoundTheme::Pop, kPopStart, kPopStop},
                       Case{SoundTheme::Custom, kCustomStart, kCustomStop}}) {
    SCOPED_TRACE(settings::to_name(c.theme));
    Harness h;
    write_wav(h.data_dir() / "custom_start.wav", kCustomStart);
    write_wav(h.data_dir() / "custom_stop.wav", kCustomStop);
    h.set([&](AppSettings& s) {
      s.audio_feedback = true;
      s.sound_theme = c.theme;
    });

    play_feedback_sound_blocking(*h.app, FeedbackSound::Start);
    EXPECT_EQ(Harness::played(*h.speakers), std::vector<int>{c.start});
    play_feedback_sound(*h.app, FeedbackSound::Stop);
    h.finish_background();
    EXPECT_EQ(Harness::played(*h.speakers), (std::vector<int>{c.start, c.stop}));
  }
}

TEST(FeedbackSounds, FeedbackOffPlaysNothingAndLooksForNoFile) {
  Harness h;
  h.set([](AppSettings& s) {
    s.audio_feedback = false;
    s.typed_expander_sound = false;
  });
  log::ScopedCapture capture;

  play_feedback_sound(*h.app, FeedbackSound::Start);
  play_feedback_sound_blocking(*h.app, FeedbackSound::Stop);
  play_feedback_sound(*h.app, FeedbackSound::Stop);
  h.finish_background();

  EXPECT_EQ(h.resources->lookups, 0);
  EXPECT_EQ(h.speakers->calls().build_output, 0);
  EXPECT_EQ(records_of(*capture, kFeedbackTarget), 0u);
}

TEST(FeedbackSounds, ExpansionSoundFollowsItsOwnSwitchOnly) {
  for (const bool feedback : {false, true}) {
    SCOPED_TRACE(feedback);
    Harness h;
    h.set([&](AppSettings& s) {
      s.audio_feedback = feedback;
      s.sound_theme = SoundTheme::Custom;  // no part in the expansion sound
      s.typed_expander_sound = false;
    });
    play_expansion_sound(*h.app);
    // Looked for on the caller's thread: a sound switched off is not even handed to the runtime.
    EXPECT_EQ(h.resources->lookups, 0);
    EXPECT_EQ(h.speakers->calls().build_output, 0);

    h.set([](AppSettings& s) { s.typed_expander_sound = true; });
    play_expansion_sound(*h.app);
    h.finish_background();
    EXPECT_EQ(Harness::played(*h.speakers), std::vector<int>{kExpand});
  }
}

TEST(FeedbackSounds, ExpansionWithoutAResourceFolderOnlyWarns) {
  Harness h;
  h.resources->failure = "resource directory unknown";
  log::ScopedCapture capture;
  play_expansion_sound(*h.app);
  h.finish_background();
  const auto logged = capture->find("typed-expander ding: could not resolve resources/expand.wav");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Warn);
  EXPECT_EQ(logged[0].target, kFeedbackTarget);
  EXPECT_EQ(h.speakers->calls().build_output, 0);
}

TEST(FeedbackSounds, BackgroundSoundsOverlapWithoutInterfering) {
  Harness h;
  h.set([](AppSettings& s) {
    s.audio_feedback = true;
    s.sound_theme = SoundTheme::Pop;
  });
  // Longer sounds, so that the three are likely to be playing at once.
  write_wav(h.resources->root / "resources/pop_stop.wav", kPopStop, 48000);
  write_wav(h.resources->root / "resources/expand.wav", kExpand, 48000);
  play_feedback_sound(*h.app, FeedbackSound::Stop);
  play_expansion_sound(*h.app);
  play_sound_in_background(*h.app, h.resources->root / "resources/pop_start.wav");
  h.finish_background();

  auto values = Harness::played(*h.speakers);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int>{kPopStart, kPopStop, kExpand}));
  for (const auto& playback : h.speakers->playbacks()) {
    EXPECT_TRUE(playback.ended);
    // Each stream carries only its own sound: every frame of it once, and
    // silence elsewhere (the simulated speaker pulls faster than real time,
    // so it may run a long sound's queue dry and get silent frames between).
    const float value = playback.samples.empty() ? 0.0f : playback.samples[0];
    const std::size_t frames = value == kPopStart / 32768.0f ? kSoundFrames : 48000;
    EXPECT_EQ(static_cast<std::size_t>(std::count(playback.samples.begin(), playback.samples.end(), value)),
              2 * frames);
    EXPECT_TRUE(std::all_of(playback.samples.begin(), playback.samples.end(),
                            [&](float v) { return v == value || v == 0.0f; }));
  }
}

TEST(FeedbackSounds, FailuresAreLoggedAndNeverReachTheCaller) {
  Harness h;
  // The custom theme without the user's files: the path resolves, the file is missing.
  h.set([](AppSettings& s) {
    s.audio_feedback = true;
    s.sound_theme = SoundTheme::Custom;
  });
  const fs::path start = h.data_dir() / "custom_start.wav";
  const fs::path stop = h.data_dir() / "custom_stop.wav";
  log::ScopedCapture capture;

  play_feedback_sound_blocking(*h.app, FeedbackSound::Start);
  play_feedback_sound(*h.app, FeedbackSound::Stop);
  ASSERT_TRUE(capture->wait_for(fmt::format("Failed to play sound '{}': cannot open {}: {}", stop.string(),
                                            stop.string(), murmex::test_support::missing_file_text()),
                                1, kLimit));

  for (const auto& [path, count] : {std::pair{start, 1u}, std::pair{stop, 1u}}) {
    const auto logged = capture->find(fmt::format("Failed to play sound '{}': cannot open {}: {}", path.string(),
                                                  path.string(), murmex::test_support::missing_file_text()));
    ASSERT_EQ(logged.size(), count) << path;
    for (const auto& record : logged) {
      EXPECT_EQ(record.level, log::Level::Error);
      EXPECT_EQ(record.target, kFeedbackTarget);
    }
  }

  // A device failure in the background is logged the same way.
  capture->clear();
  h.set([](AppSettings& s) { s.selected_output_device = "USB Headset"; });
  h.host->fail_enumeration("enumerator unavailable");
  const fs::path expand = h.resources->root / "resources" / "expand.wav";
  play_expansion_sound(*h.app);
  h.finish_background();
  EXPECT_EQ(capture->find(fmt::format("Failed to play sound '{}': enumerator unavailable", expand.string())).size(), 1u);
}

}  // namespace
}  // namespace murmex::audio
