#include "platform/windows/windows_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/windows_clipboard.h"
#include "platform/windows/windows_input_hooks.h"
#include "platform/windows/windows_key_synthesis.h"
#include "platform/windows/windows_raw_input.h"
#include "platform/windows/windows_registry.h"
#include "platform/windows/windows_session_services.h"
#include "platform/windows/windows_ui_automation.h"
#include "platform/windows/windows_window_focus.h"

namespace murmex::platform::windows {
namespace {

using ::testing::ElementsAre;

class FixedProgram final : public ProcessInfo {
 public:
  Result<std::filesystem::path> executable_path() const override {
    return std::filesystem::path(L"C:\\Murmex\\murmex.exe");
  }
};

// The bundle gets this system's back ends, and they work through it.
TEST(WindowsServicesTest, TheBundleHoldsTheWindowsBackEnds) {
  test_support::DesktopInputLock desktop;
  Platform platform;
  platform.process = std::make_shared<FixedProgram>();
  add_session_services(platform, "com.murmex.test");
  EXPECT_NE(dynamic_cast<WindowsRegistry*>(platform.registry.get()), nullptr);
  EXPECT_NE(dynamic_cast<WindowsLocale*>(platform.locale.get()), nullptr);
  EXPECT_NE(platform.audio, unsupported_audio());
  auto endpoints = platform.audio->active_endpoints();
  EXPECT_TRUE(endpoints) << endpoints.error();
  auto sealed = platform.secrets->protect("key");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(DpapiSecrets("com.murmex.test").unprotect(*sealed).value(), "key");

  DesktopLaunch launch{"com.murmex.test", {"C:\\Murmex\\murmex.exe", "murmex://settings"}, {"murmex"}, {}};
  auto added =
      add_desktop_input_services(platform, launch, "MurmexServicesTest", [](std::function<void()> job) -> Status {
        job();
        return {};
      });
  ASSERT_TRUE(added) << added.error();
  EXPECT_NE(dynamic_cast<WindowsClipboard*>(platform.clipboard.get()), nullptr);
  EXPECT_NE(dynamic_cast<WindowsKeySynthesizer*>(platform.key_synthesis.get()), nullptr);
  EXPECT_NE(dynamic_cast<WindowsInputHooks*>(platform.input_hooks.get()), nullptr);
  EXPECT_NE(dynamic_cast<WindowsRawInput*>(platform.raw_input.get()), nullptr);
  EXPECT_NE(dynamic_cast<WindowsWindowFocus*>(platform.window_focus.get()), nullptr);
  EXPECT_NE(dynamic_cast<WindowsUiAutomation*>(platform.ui_automation.get()), nullptr);
  EXPECT_NE(dynamic_cast<WindowsGlobalShortcuts*>(platform.global_shortcuts.get()), nullptr);
  EXPECT_THAT(platform.deep_links->launch_urls().value(), ElementsAre("murmex://settings"));
  ASSERT_TRUE(platform.autostart->enable());
  EXPECT_EQ(WindowsRegistry()
                .read_value(RegistryRoot::CurrentUser, R"(Software\Microsoft\Windows\CurrentVersion\Run)",
                            "MurmexServicesTest")
                .value()
                ->text,
            "\"C:\\Murmex\\murmex.exe\"");
  ASSERT_TRUE(platform.autostart->disable());
}

}  // namespace
}  // namespace murmex::platform::windows
