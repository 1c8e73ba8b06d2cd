// Device lists for the pages, the microphone consent switches and the
// privacy page, over the simulated audio host, registry and launcher.
#include "audio/devices.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_registry.h"

namespace murmex::audio {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using platform::sim::SimAudioHost;
using platform::sim::SimProcessLauncher;
using platform::sim::SimRegistry;

struct Harness {
  Harness() {
    auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
    platform::sim::attach_audio(platform, host);
    platform.registry = registry;
    platform.launcher = launcher;
    app = std::make_unique<AppHandle>(platform, std::make_shared<ManualClock>(),
                                      std::make_shared<StoreRegistry>());
  }
  std::shared_ptr<SimAudioHost> host = std::make_shared<SimAudioHost>();
  std::shared_ptr<SimRegistry> registry = std::make_shared<SimRegistry>();
  std::shared_ptr<SimProcessLauncher> launcher = std::make_shared<SimProcessLauncher>();
  std::unique_ptr<AppHandle> app;
};

const AudioDevice kDefaultEntry{"default", "Default", true};

TEST(DeviceLists, EachListHoldsItsOwnDirectionAfterTheDefaultEntry) {
  Harness h;
  EXPECT_EQ(*get_available_microphones(*h.app), std::vector<AudioDevice>{kDefaultEntry});

  h.host->add_output("Speakers");
  h.host->add_input("Headset Mic");
  auto unnamed = h.host->add_input("Array Mic");
  unnamed->fail_name("property store unavailable");
  h.host->add_output("HDMI");

  EXPECT_EQ(*get_available_microphones(*h.app),
            (std::vector<AudioDevice>{kDefaultEntry, {"0", "Headset Mic", false}, {"1", "Unknown", false}}));
  EXPECT_EQ(*get_available_output_devices(*h.app),
            (std::vector<AudioDevice>{kDefaultEntry, {"0", "Speakers", false}, {"1", "HDMI", false}}));

  // The internal list keeps the handles, so a caller can open what it found by name.
  auto inputs = list_input_devices(*h.host);
  ASSERT_TRUE(inputs.ok());
  ASSERT_EQ(inputs->size(), 2u);
  EXPECT_EQ(inputs->at(1).device, unnamed);
}

TEST(DeviceLists, AnEnumerationFailureIsOneErrorWithoutAPartialList) {
  Harness h;
  h.host->add_input("Mic");
  h.host->fail_enumeration("enumerator unavailable");
  auto mics = get_available_microphones(*h.app);
  ASSERT_FALSE(mics.ok());
  EXPECT_EQ(mics.error(), "Failed to list audio devices: enumerator unavailable");
  auto outputs = get_available_output_devices(*h.app);
  ASSERT_FALSE(outputs.ok());
  EXPECT_EQ(outputs.error(), "Failed to list output devices: enumerator unavailable");
}

TEST(DeviceLists, JsonKeepsTheFieldOrder) {
  EXPECT_EQ(audio_devices_json({kDefaultEntry, {"0", "Mic \"A\"", false}}),
            R"([{"index":"default","name":"Default","is_default":true},{"index":"0","name":"Mic \"A\"","is_default":false}])");
  EXPECT_EQ(audio_devices_json({}), "[]");
}

TEST(ConsentValue, ReadsTheTextValueWithoutRegardToCase) {
  const std::string key(kMicrophoneConsentKey);
  struct Case {
    const char* name;
    std::function<void(SimRegistry&)> arrange;
    PermissionAccess expected;
  };
  const Case cases[] = {
      {"allow", [&](SimRegistry& r) { r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text("Allow")); },
       PermissionAccess::Allowed},
      {"DENY", [&](SimRegistry& r) { r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text("DENY")); },
       PermissionAccess::Denied},
      {"other text", [&](SimRegistry& r) { r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text("Prompt")); },
       PermissionAccess::Unknown},
      {"padded text", [&](SimRegistry& r) { r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text(" allow")); },
       PermissionAccess::Unknown},
      {"not text", [&](SimRegistry& r) { r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_dword(1)); },
       PermissionAccess::Unknown},
      {"no value", [&](SimRegistry& r) { r.set_value(RegistryRoot::CurrentUser, key, "LastUsed", RegistryValue::make_text("allow")); },
       PermissionAccess::Unknown},
      {"no key", [](SimRegistry&) {}, PermissionAccess::Unknown},
      {"other root", [&](SimRegistry& r) { r.set_value(RegistryRoot::LocalMachine, key, "Value", RegistryValue::make_text("Allow")); },
       PermissionAccess::Unknown},
      {"unreadable key", [&](SimRegistry& r) {
         r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text("Allow"));
         r.fail_key(RegistryRoot::CurrentUser, key, "Access is denied.");
       },
       PermissionAccess::Unknown},
  };
  for (const auto& c : cases) {
    SimRegistry registry;
    c.arrange(registry);
    EXPECT_EQ(read_consent_value(registry, RegistryRoot::CurrentUser, key), c.expected) << c.name;
  }
}

TEST(MicrophonePermission, OverallAccessFromTheThreeSwitches) {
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
    Harness h;
    auto set = [&](RegistryRoot root, std::string_view key, const char* value) {
      if (value) h.registry->set_value(root, key, "Value", RegistryValue::make_text(value));
    };
    set(RegistryRoot::LocalMachine, kMicrophoneConsentKey, c.device);
    set(RegistryRoot::CurrentUser, kMicrophoneConsentKey, c.app);
    set(RegistryRoot::CurrentUser, kMicrophoneNonPackagedConsentKey, c.desktop);
    auto status = get_windows_microphone_permission_status(*h.app);
    EXPECT_TRUE(status.supported);
    EXPECT_EQ(status.overall_access, c.expected);
    auto access = [](const char* v) { return !v ? P::Unknown : std::string_view(v) == "Allow" ? P::Allowed : P::Denied; };
    EXPECT_EQ(status.device_access, access(c.device));
    EXPECT_EQ(status.app_access, access(c.app));
    EXPECT_EQ(status.desktop_app_access, access(c.desktop));
  }

  Harness h;
  h.registry->set_value(RegistryRoot::LocalMachine, kMicrophoneConsentKey, "Value", RegistryValue::make_text("Allow"));
  h.registry->set_value(RegistryRoot::CurrentUser, kMicrophoneConsentKey, "Value", RegistryValue::make_text("Deny"));
  EXPECT_EQ(permission_status_json(get_windows_microphone_permission_status(*h.app)),
            R"({"supported":true,"overall_access":"denied","device_access":"allowed","app_access":"denied","desktop_app_access":"unknown"})");
}

TEST(MicrophonePermission, TheNonPackagedKeyIsItsOwnSource) {
  // A value under the parent key must not answer for the desktop-app switch.
  Harness h;
  h.registry->set_value(RegistryRoot::CurrentUser, kMicrophoneConsentKey, "Value", RegistryValue::make_text("Allow"));
  h.registry->set_value(RegistryRoot::CurrentUser, kMicrophoneNonPackagedConsentKey, "Value",
                        RegistryValue::make_text("Deny"));
  auto status = get_windows_microphone_permission_status(*h.app);
  EXPECT_EQ(status.app_access, PermissionAccess::Allowed);
  EXPECT_EQ(status.desktop_app_access, PermissionAccess::Denied);
  EXPECT_EQ(status.device_access, PermissionAccess::Unknown);
}

TEST(PrivacySettings, OpensTheMicrophonePageWithoutACommandInterpreter) {
  Harness h;
  ASSERT_TRUE(open_microphone_privacy_settings(*h.app).ok());
  EXPECT_EQ(h.launcher->launches(),
            (std::vector<platform::sim::Launch>{{"cmd", {"/C", "start", "", "ms-settings:privacy-microphone"}}}));

  h.launcher->fail_with("The system cannot find the file specified.");
  auto failed = open_microphone_privacy_settings(*h.app);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Failed to open Windows microphone privacy settings: The system cannot find the file specified.");
}

}  // namespace
}  // namespace murmex::audio
