// The one-setting commands: exact texts stored, anything else replaced by the
// fallback with a warning; the base URL of the custom provider; the overlay move.
#include "shortcuts/settings_commands.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "settings/overlay_switch.h"
#include "shortcuts/testing/shortcut_app.h"

namespace murmex::shortcuts {
namespace {

using namespace settings;
using test_support::ShortcutApp;

TEST(SettingsCommands, EnumeratedSettersStoreTheTextOrTheFallback) {
  log::ScopedCapture logs;
  ShortcutApp t;
  struct Case {
    void (*command)(ShortcutModule&, std::string_view);
    std::string_view text;
    std::function<std::string_view(const AppSettings&)> read;
    std::string_view stored;
    std::string_view warning;  // empty: none
  };
  const Case cases[] = {
      {change_sound_theme_setting, "pop", [](auto& s) { return to_name(s.sound_theme); }, "pop", ""},
      {change_sound_theme_setting, "Custom", [](auto& s) { return to_name(s.sound_theme); }, "marimba",
       "Invalid sound theme 'Custom', defaulting to marimba"},
      {change_overlay_position_setting, "top", [](auto& s) { return to_name(s.overlay_position); }, "top", ""},
      {change_overlay_position_setting, "none", [](auto& s) { return to_name(s.overlay_position); }, "bottom", ""},
      {change_overlay_position_setting, "middle", [](auto& s) { return to_name(s.overlay_position); }, "bottom",
       "Invalid overlay position 'middle', defaulting to bottom"},
      {change_overlay_style_setting, " live", [](auto& s) { return to_name(s.overlay_style); }, "minimal",
       "Invalid overlay style ' live', defaulting to minimal"},
      {change_paste_method_setting, "shift_insert", [](auto& s) { return to_name(s.paste_method); }, "shift_insert", ""},
      {change_paste_method_setting, "paste", [](auto& s) { return to_name(s.paste_method); }, "ctrl_v",
       "Invalid paste method 'paste', defaulting to ctrl_v"},
      {change_typing_tool_setting, "xdotool", [](auto& s) { return to_name(s.typing_tool); }, "xdotool", ""},
      {change_typing_tool_setting, "", [](auto& s) { return to_name(s.typing_tool); }, "auto",
       "Invalid typing tool '', defaulting to auto"},
      {change_clipboard_handling_setting, "copy_to_clipboard", [](auto& s) { return to_name(s.clipboard_handling); },
       "copy_to_clipboard", ""},
      {change_clipboard_handling_setting, "keep", [](auto& s) { return to_name(s.clipboard_handling); },
       "dont_modify", "Invalid clipboard handling 'keep', defaulting to dont_modify"},
      {change_auto_submit_key_setting, "cmd_enter", [](auto& s) { return to_name(s.auto_submit_key); }, "cmd_enter", ""},
      {change_auto_submit_key_setting, "ENTER", [](auto& s) { return to_name(s.auto_submit_key); }, "enter",
       "Invalid auto submit key 'ENTER', defaulting to enter"},
  };
  for (const auto& c : cases) {
    logs->clear();
    c.command(*t.module, c.text);
    EXPECT_EQ(c.read(t.stored()), c.stored) << c.text;
    const auto warnings = logs->starting_with("Invalid");
    EXPECT_EQ(warnings.size(), c.warning.empty() ? 0u : 1u) << c.text;
    if (!c.warning.empty()) {
      EXPECT_EQ(logs->count(c.warning), 1u) << c.text;
    }
  }
}

TEST(SettingsCommands, OverlayStyleSetsTheOverlayFlag) {
  ShortcutApp t;
  // Start-up takes the stored style.
  t.settings([](settings::AppSettings& s) { s.overlay_style = OverlayStyle::None; });
  (void)ShortcutModule::create(*t.app, nullptr, ActionTable{});
  EXPECT_FALSE(settings::overlay_enabled(*t.app).load());
  change_overlay_style_setting(*t.module, "live");
  EXPECT_TRUE(settings::overlay_enabled(*t.app).load());
  change_overlay_style_setting(*t.module, "none");
  EXPECT_FALSE(settings::overlay_enabled(*t.app).load());
  change_overlay_style_setting(*t.module, "bogus");
  EXPECT_TRUE(settings::overlay_enabled(*t.app).load());
  EXPECT_EQ(t.stored().overlay_style, OverlayStyle::Minimal);
}

TEST(SettingsCommands, OnlyTheCustomProviderTakesABaseUrl) {
  ShortcutApp t;
  EXPECT_EQ(change_post_process_base_url_setting(*t.module, "openai", "http://x").error(),
            "Provider 'openai' does not allow editing the base URL");
  EXPECT_EQ(change_post_process_base_url_setting(*t.module, "nobody", "http://x").error(),
            "Provider 'nobody' not found");
  ASSERT_TRUE(change_post_process_base_url_setting(*t.module, "custom", "").ok());
  for (const auto& p : t.stored().post_process_providers) {
    if (p.id == "custom") {
      EXPECT_EQ(p.base_url, "");
    }
  }
}

TEST(SettingsCommands, TheOverlayMovesHiddenOrShownToTheStoredPosition) {
  ShortcutApp t;
  t.windows->set_monitors({{0, 0, 1920, 1080, 1.0}, {1920, 0, 2000, 1000, 2.0}});
  t.windows->set_cursor(2500, 10);  // on the second monitor
  change_overlay_position_setting(*t.module, "top");  // no overlay window yet: nothing to move
  t.windows->add_window("recording_overlay", {{400, 100}, 2.0, std::nullopt, false, false, false});
  change_overlay_position_setting(*t.module, "top");
  EXPECT_EQ(t.windows->window("recording_overlay")->position, (platform::LogicalPosition{960 + 400, 0}));
  change_overlay_position_setting(*t.module, "bottom");
  EXPECT_EQ(t.windows->window("recording_overlay")->position, (platform::LogicalPosition{960 + 400, 500 - 50 - 28}));
  // A size that cannot be read: the overlay's usual size.
  platform::sim::SimWindowHost::Window unreadable;
  unreadable.size = {400, 100};
  unreadable.scale_factor = 2.0;
  unreadable.size_fails = true;
  t.windows->add_window("recording_overlay", unreadable);
  change_overlay_style_setting(*t.module, "live");
  EXPECT_EQ(t.windows->window("recording_overlay")->position, (platform::LogicalPosition{960 + 364, 500 - 68 - 28}));
}

}  // namespace
}  // namespace murmex::shortcuts
