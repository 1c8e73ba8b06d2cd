// The audio commands of the settings pages over the simulated desktop: the
// device lists, the microphone permission and its privacy page, the test
// sound and the custom-sound check, with their replies.
#include "commands/audio_commands.h"

#include <gtest/gtest.h>

#include "audio/feedback_sounds.h"
#include "audio/testing/feedback_harness.h"
#include "common/testing/log_capture.h"
#include "common/utf8_path.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_registry.h"
#include "platform/testing/system_texts.h"

namespace murmex::commands {
namespace {

using namespace audio::test_support::feedback;
using platform::RegistryRoot;
using platform::RegistryValue;
using platform::sim::SimAudioHost;
using platform::sim::SimProcessLauncher;
using platform::sim::SimRegistry;

constexpr std::string_view kConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
constexpr std::string_view kNonPackagedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged";

struct Desktop {
  Desktop() {
    auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
    platform::sim::attach_audio(platform, host);
    platform.registry = registry;
    platform.launcher = launcher;
    app = std::make_unique<AppHandle>(platform, std::make_shared<ManualClock>(), std::make_shared<StoreRegistry>());
  }
  std::shared_ptr<SimAudioHost> host = std::make_shared<SimAudioHost>();
  std::shared_ptr<SimRegistry> registry = std::make_shared<SimRegistry>();
  std::shared_ptr<SimProcessLauncher> launcher = std::make_shared<SimProcessLauncher>();
  std::unique_ptr<AppHandle> app;
};

const AudioDevice kDefaultEntry{"default", "Default", true};

TEST(DeviceListCommands, EachListHoldsItsOwnDirectionAfterTheDefaultEntry) {
  Desktop d;
  EXPECT_EQ(*get_available_microphones(*d.app), std::vector<AudioDevice>{kDefaultEntry});

  d.host->add_output("Speakers");
  d.host->add_input("Headset Mic");
  d.host->add_input("Array Mic")->fail_name("property store unavailable");
  d.host->add_output("HDMI");

  EXPECT_EQ(*get_available_microphones(*d.app),
            (std::vector<AudioDevice>{kDefaultEntry, {"0", "Headset Mic", false}, {"1", "Unknown", false}}));
  EXPECT_EQ(*get_available_output_devices(*d.app),
            (std::vector<AudioDevice>{kDefaultEntry, {"0", "Speakers", false}, {"1", "HDMI", false}}));
}

TEST(DeviceListCommands, AnEnumerationFailureIsOneErrorWithoutAPartialList) {
  Desktop d;
  d.host->add_input("Mic");
  d.host->fail_enumeration("enumerator unavailable");
  auto mics = get_available_microphones(*d.app);
  ASSERT_FALSE(mics.ok());
  EXPECT_EQ(mics.error(), "Failed to list audio devices: enumerator unavailable");
  auto outputs = get_available_output_devices(*d.app);
  ASSERT_FALSE(outputs.ok());
  EXPECT_EQ(outputs.error(), "Failed to list output devices: enumerator unavailable");
}

TEST(DeviceListCommands, JsonKeepsTheFieldOrder) {
  EXPECT_EQ(json::to_text<std::vector<AudioDevice>>({kDefaultEntry, {"0", "Mic \"A\"", false}}),
            R"([{"index":"default","name":"Default","is_default":true},{"index":"0","name":"Mic \"A\"","is_default":false}])");
  EXPECT_EQ(json::to_text<std::vector<AudioDevice>>({}), "[]");
}

TEST(MicrophonePermissionCommand, OverallAccessFromTheThreeSwitches) {
  using P = PermissionAccess;
  struct Case {
    const char* device;
    const char* app;
    const char* desktop;  // null: key missing
    P expected;
  };
  const Case cases[] = {
      {"Allow", "Allow", "Allow", P::Allowed},
      {"Allow", "Deny", nullptr, P::Denied},
      {"Allow", "Allow", nullptr, P::Unknown},
      {"Deny", "Allow", "Allow", P::Denied},
      {nullptr, nullptr, nullptr, P::Unknown},
  };
  for (const auto& c : cases) {
    Desktop d;
    auto set = [&](RegistryRoot root, std::string_view key, const char* value) {
      if (value) d.registry->set_value(root, key, "Value", RegistryValue::make_text(value));
    };
    set(RegistryRoot::LocalMachine, kConsentKey, c.device);
    set(RegistryRoot::CurrentUser, kConsentKey, c.app);
    set(RegistryRoot::CurrentUser, kNonPackagedKey, c.desktop);
    auto status = get_windows_microphone_permission_status(*d.app);
    EXPECT_TRUE(status.supported);
    EXPECT_EQ(status.overall_access, c.expected);
    auto access = [](const char* v) { return !v ? P::Unknown : std::string_view(v) == "Allow" ? P::Allowed : P::Denied; };
    EXPECT_EQ(status.device_access, access(c.device));
    EXPECT_EQ(status.app_access, access(c.app));
    EXPECT_EQ(status.desktop_app_access, access(c.desktop));
  }

  Desktop d;
  d.registry->set_value(RegistryRoot::LocalMachine, kConsentKey, "Value", RegistryValue::make_text("Allow"));
  d.registry->set_value(RegistryRoot::CurrentUser, kConsentKey, "Value", RegistryValue::make_text("Deny"));
  EXPECT_EQ(json::to_text(get_windows_microphone_permission_status(*d.app)),
            R"({"supported":true,"overall_access":"denied","device_access":"allowed","app_access":"denied","desktop_app_access":"unknown"})");
}

TEST(PrivacySettingsCommand, OpensTheMicrophonePageWithoutACommandInterpreter) {
  Desktop d;
  ASSERT_TRUE(open_microphone_privacy_settings(*d.app).ok());
  EXPECT_EQ(d.launcher->opened_uris(), std::vector<std::string>{"ms-settings:privacy-microphone"});
  EXPECT_TRUE(d.launcher->launches().empty());

  d.launcher->fail_with("The system cannot find the file specified.");
  auto failed = open_microphone_privacy_settings(*d.app);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Failed to open Windows microphone privacy settings: The system cannot find the file specified.");
}

TEST(TestSoundCommand, PlaysToItsEndEvenWithFeedbackOff) {
  Harness h;
  h.set([](settings::AppSettings& s) { s.audio_feedback = false; });
  play_test_sound(*h.app, "start");
  EXPECT_EQ(Harness::played(*h.speakers), std::vector<int>{kMarimbaStart});
  ASSERT_EQ(h.speakers->playbacks().size(), 1u);
  EXPECT_GE(h.speakers->playbacks()[0].samples.size(), 2 * kSoundFrames);
  play_test_sound(*h.app, "stop");
  EXPECT_EQ(Harness::played(*h.speakers), (std::vector<int>{kMarimbaStart, kMarimbaStop}));

  // A failure is only logged, under the feedback sounds' own target.
  h.set([](settings::AppSettings& s) { s.sound_theme = settings::SoundTheme::Custom; });
  log::ScopedCapture capture;
  play_test_sound(*h.app, "stop");
  const std::string custom_stop = utf8_path(h.data_dir() / "custom_stop.wav");
  const auto logged = capture->find(fmt::format("Failed to play sound '{}': cannot open {}: {}", custom_stop,
                                                custom_stop, murmex::test_support::missing_file_text()));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].target, "murmex_app_lib::audio_feedback");
}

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
      {"other names only",
       {
#ifndef _WIN32  // on Windows names compare without case: this one is the user's file there
           "Custom_Start.wav",
#endif
           "custom_start.mp3", "start.wav"},
       true,
       {false, false},
       R"({"start":false,"stop":false})"},
      {"no data folder", {}, false, {false, false}, R"({"start":false,"stop":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.data_dir_known);
    for (const char* file : c.files) write_wav(h.data_dir() / file, 1);
    const CustomSounds sounds = check_custom_sounds(*h.app);
    EXPECT_EQ(sounds, c.expected);
    EXPECT_EQ(json::to_text(sounds), c.json);
  }
}

}  // namespace
}  // namespace murmex::commands
