// Feedback sounds over the simulated desktop: which file a theme and kind
// name, which speaker plays it at which volume, the switches that silence
// them, the settings page's commands, and failures that stay in the log.
#include "audio/feedback_sounds.h"

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/testing/test_files.h"
#include "platform/resources.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_platform.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::audio {
namespace {

namespace fs = std::filesystem;
using platform::DataFlow;
using platform::sim::SimAudioHost;
using platform::sim::SimEndpoint;
using settings::AppSettings;
using settings::SoundTheme;

constexpr const char* kTarget = "murmex_app_lib::audio_feedback";
constexpr auto kLimit = std::chrono::seconds(30);

// The resource folder, counting every lookup: a sound that is switched off
// must not even be looked for.
class CountingResources final : public platform::ResourceLocator {
 public:
  Result<fs::path> resolve_resource(std::string_view relative) const override {
    ++lookups;
    if (failure) return Error{*failure};
    return platform::join_resource_path(root, relative);
  }
  fs::path root;
  std::optional<std::string> failure;
  mutable std::atomic<int> lookups{0};
};

// Each sound file holds one constant value, so a played buffer tells which
// file it came from.
constexpr std::int16_t kMarimbaStart = 1000, kMarimbaStop = 2000, kPopStart = 3000, kPopStop = 4000, kExpand = 5000,
                       kCustomStart = 6000, kCustomStop = 7000;
constexpr std::size_t kSoundFrames = 960;  // 20 ms at the speaker's 48 kHz

void write_wav(const fs::path& path, std::int16_t value, std::size_t frames = kSoundFrames) {
  fs::create_directories(path.parent_path());
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<std::int16_t> samples(frames, value);
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

struct Harness {
  // Without a known profile there is no data folder (and no settings to read).
  explicit Harness(bool profile_known = true) {
    resources->root = root / "shipped";
    if (profile_known) desktop->set_data_root(root / "profile");
    auto platform = platform::sim::make_platform(desktop);
    platform::sim::attach_audio(platform, host);
    platform.resources = resources;
    app = std::make_unique<AppHandle>(platform, clock, stores);

    write_wav(resources->root / "resources/marimba_start.wav", kMarimbaStart);
    write_wav(resources->root / "resources/marimba_stop.wav", kMarimbaStop);
    write_wav(resources->root / "resources/pop_start.wav", kPopStart);
    write_wav(resources->root / "resources/pop_stop.wav", kPopStop);
    write_wav(resources->root / "resources/expand.wav", kExpand);
    speakers = host->add_output("Speakers");
  }

  fs::path data_dir() const { return *settings::app_data_dir(*app); }
  void set(const std::function<void(AppSettings&)>& change) const { settings::update_settings(*app, change); }
  KeyValueStore& store() const { return *stores->open(*settings::settings_store_path(*app)); }

  // The value of each sound the speaker has played, in order.
  static std::vector<int> played(const SimEndpoint& endpoint, float gain = 1.0f) {
    std::vector<int> out;
    for (const auto& playback : endpoint.playbacks()) {
      out.push_back(playback.samples.empty() ? 0 : static_cast<int>(std::lround(playback.samples[0] / gain * 32768)));
    }
    return out;
  }

  test_support::ScratchDir scratch{"murmex_feedback"};  // removed last, after the stores
  fs::path root = scratch.path();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<SimAudioHost> host = std::make_shared<SimAudioHost>();
  std::shared_ptr<CountingResources> resources = std::make_shared<CountingResources>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<SimEndpoint> speakers;
};

bool has_warning(const log::CaptureOutput& capture) {
  for (const auto& r : capture.records())
    if (r.level <= log::Level::Warn && r.target == kTarget) return true;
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
  // back as infinities.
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
    EXPECT_EQ(settings::get_settings(*h.app).audio_feedback_volume, static_cast<float>(c.stored));
  }
}

TEST(PlaySound, AStalledSpeakerEndsThePlayWithALoggedError) {
  Harness h;
  h.speakers->stall();
  log::ScopedCapture capture;
  const fs::path path = h.resources->root / "resources/expand.wav";
  const auto started = std::chrono::steady_clock::now();

  play_sound_file(*h.app, path);

  // Bounded by the sound's length plus a grace of seconds, not by the device.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const auto logged = capture->find(fmt::format("Failed to play sound '{}': {}", path.string(),
                                                "Playback stalled: the output device stopped taking audio"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Error);
  EXPECT_EQ(logged[0].target, kTarget);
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
    ASSERT_TRUE(wait_for_background_sounds(kLimit));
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
  ASSERT_TRUE(wait_for_background_sounds(kLimit));

  EXPECT_EQ(h.resources->lookups, 0);
  EXPECT_EQ(h.speakers->calls().build_output, 0);
  EXPECT_EQ(records_of(*capture, kTarget), 0u);

  // The settings page's test sound plays all the same, and only returns at its end.
  play_test_sound(*h.app, "start");
  EXPECT_EQ(Harness::played(*h.speakers), std::vector<int>{kMarimbaStart});
  ASSERT_EQ(h.speakers->playbacks().size(), 1u);
  EXPECT_GE(h.speakers->playbacks()[0].samples.size(), 2 * kSoundFrames);
  play_test_sound(*h.app, "stop");
  EXPECT_EQ(Harness::played(*h.speakers), (std::vector<int>{kMarimbaStart, kMarimbaStop}));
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
    ASSERT_TRUE(wait_for_background_sounds(kLimit));
    EXPECT_EQ(h.resources->lookups, 0);
    EXPECT_EQ(h.speakers->calls().build_output, 0);

    h.set([](AppSettings& s) { s.typed_expander_sound = true; });
    play_expansion_sound(*h.app);
    ASSERT_TRUE(wait_for_background_sounds(kLimit));
    EXPECT_EQ(Harness::played(*h.speakers), std::vector<int>{kExpand});
  }
}

TEST(FeedbackSounds, ExpansionWithoutAResourceFolderOnlyWarns) {
  Harness h;
  h.resources->failure = "resource directory unknown";
  log::ScopedCapture capture;
  play_expansion_sound(*h.app);
  ASSERT_TRUE(wait_for_background_sounds(kLimit));
  const auto logged = capture->find("typed-expander ding: could not resolve resources/expand.wav");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Warn);
  EXPECT_EQ(logged[0].target, kTarget);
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
  ASSERT_TRUE(wait_for_background_sounds(kLimit));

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
  ASSERT_TRUE(wait_for_background_sounds(kLimit));
  play_test_sound(*h.app, "stop");

  for (const auto& [path, count] : {std::pair{start, 1u}, std::pair{stop, 2u}}) {
    const auto logged =
        capture->find(fmt::format("Failed to play sound '{}': No such file or directory", path.string()));
    ASSERT_EQ(logged.size(), count) << path;
    for (const auto& record : logged) {
      EXPECT_EQ(record.level, log::Level::Error);
      EXPECT_EQ(record.target, kTarget);
    }
  }

  // A device failure in the background is logged the same way.
  capture->clear();
  h.set([](AppSettings& s) { s.selected_output_device = "USB Headset"; });
  h.host->fail_enumeration("enumerator unavailable");
  const fs::path expand = h.resources->root / "resources/expand.wav";
  play_expansion_sound(*h.app);
  ASSERT_TRUE(wait_for_background_sounds(kLimit));
  EXPECT_EQ(capture->find(fmt::format("Failed to play sound '{}': enumerator unavailable", expand.string())).size(), 1u);
}

// ---- the settings page's commands -------------------------------------------------

TEST(TestSoundCommand, OnlyTheLowerCaseNamesPlay) {
  for (const char* name : {"Start", "STOP", "", "start ", "expand"}) {
    SCOPED_TRACE(name);
    Harness h;
    log::ScopedCapture capture;
    play_test_sound(*h.app, name);
    const auto logged = capture->find(fmt::format("Unknown sound type: {}", name));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, log::Level::Warn);
    EXPECT_EQ(logged[0].target, "murmex_app_lib::commands::audio");
    EXPECT_EQ(h.speakers->calls().build_output, 0);
    EXPECT_EQ(h.resources->lookups, 0);
  }
}

TEST(CustomSoundsCommand, ReportsWhichOfTheUsersFilesExist) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    bool data_dir_known;
    CustomSounds expected;
    const char* json;
  };
  const Case cases[] = {
      {"none", {}, true, {false, false}, R"({"start":false,"stop":false})"},
      {"start only", {"custom_start.wav"}, true, {true, false}, R"({"start":true,"stop":false})"},
      {"stop only", {"custom_stop.wav"}, true, {false, true}, R"({"start":false,"stop":true})"},
      {"both", {"custom_start.wav", "custom_stop.wav"}, true, {true, true}, R"({"start":true,"stop":true})"},
      {"other names only", {"Custom_Start.wav", "custom_start.mp3", "start.wav"}, true, {false, false},
       R"({"start":false,"stop":false})"},
      {"no data folder", {}, false, {false, false}, R"({"start":false,"stop":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.data_dir_known);
    for (const char* file : c.files) write_wav(h.data_dir() / file, 1);
    const CustomSounds sounds = check_custom_sounds(*h.app);
    EXPECT_EQ(sounds, c.expected);
    EXPECT_EQ(custom_sounds_json(sounds), c.json);
  }
}

}  // namespace
}  // namespace murmex::audio
