// The global-shortcut implementation: the key check, registration with the
// desktop's service, and presses and releases reaching the handler.
#include "shortcuts/shell_shortcuts.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "shortcuts/testing/shortcut_app.h"

namespace murmex::shortcuts {
namespace {

using test_support::DictationCall;
using test_support::ShortcutApp;
namespace vk = platform::sim::vk;


settings::ShortcutBinding shell_binding(std::string id, std::string key) {
  return settings::ShortcutBinding{std::move(id), "", "", key, key};
}

TEST(ValidateGlobalShortcut, AcceptsAndRefusesByTheCheckRules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ctrl+space", ""},
      {"ctrl+shift+space", ""},
      {"ctrl+shift+]", ""},
      {"ctrl+shift+[", ""},
      {"ctrl+shift+u", ""},
      {" Ctrl + Shift + K ", ""},
      {"escape", ""},
      {"Esc", ""},
      {"F13", ""},
      {"f01", ""},
      {"f+24", kShortcutNeedsModifier},  // "+" always separates: the tokens "f" and "24"
      {" escape", ""},  // the check trims; the service does not
      {"win+a", ""},    // modifier words of the check only
      {"ctrl+a+b", ""},  // left to the service
      {"ctrl++a", ""},
      {"", "Shortcut cannot be empty"},
      {" ", "Shortcut cannot be empty"},
      {"\u3000\t", "Shortcut cannot be empty"},
      {"space", kShortcutNeedsModifier},
      {"a", kShortcutNeedsModifier},
      {"f25", kShortcutNeedsModifier},
      {"f0", kShortcutNeedsModifier},
      {"f", kShortcutNeedsModifier},
      {"f-1", kShortcutNeedsModifier},
      {"f1a", kShortcutNeedsModifier},
      {"a+b", kShortcutNeedsModifier},
      {"ctrl+shift", kShortcutNeedsMainKey},
      {"shift+alt+win", kShortcutNeedsMainKey},
  };
  for (const auto& [key, error] : cases) {
    auto status = validate_global_shortcut(key);
    EXPECT_EQ(status.ok() ? std::string() : status.error(), error) << "'" << key << "'";
  }
  for (std::string_view fn : {"fn+f1", "ctrl+Function+a"}) {
    auto status = validate_global_shortcut(fn);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("'fn'"), std::string::npos) << status.error();
  }
}

TEST(GlobalShortcuts, RegistrationFailuresCarryTheirTextsAndChangeNothing) {
  ShortcutApp t;
  ASSERT_TRUE(register_global_shortcut(*t.module, shell_binding("transcribe", "ctrl+space")).ok());
  t.input->fail_shortcut_registration(std::nullopt);
  const std::pair<std::string, std::string> cases[] = {
      {"space", kShortcutNeedsModifier},
      {" escape", "Failed to parse shortcut ' escape': "},
      {"meta+a", "Failed to parse shortcut 'meta+a': "},
      {"Control + SPACE", "Shortcut 'Control + SPACE' is already in use"},
  };
  for (const auto& [key, prefix] : cases) {
    auto status = register_global_shortcut(*t.module, shell_binding("other", key));
    ASSERT_FALSE(status.ok()) << key;
    EXPECT_EQ(status.error().substr(0, prefix.size()), prefix) << status.error();
  }
  t.input->fail_shortcut_registration("taken by another program");
  EXPECT_EQ(register_global_shortcut(*t.module, shell_binding("other", "alt+q")).error(),
            "Couldn't register shortcut 'alt+q': taken by another program");
  EXPECT_EQ(t.input->registered_hotkeys().size(), 1u);

  auto bad = unregister_global_shortcut(*t.module, shell_binding("x", "ctrl+nokey"));
  EXPECT_EQ(bad.error().substr(0, 50), "Failed to parse shortcut 'ctrl+nokey' for unregist");
  auto absent = unregister_global_shortcut(*t.module, shell_binding("x", "alt+q"));
  EXPECT_EQ(absent.error().substr(0, 39), "Failed to unregister shortcut 'alt+q': ");
}

TEST(GlobalShortcuts, PressAndReleaseReachTheHandlerUnderTheBindingId) {
  ShortcutApp t;
  t.settings([](auto& s) { s.push_to_talk = true; });
  ASSERT_TRUE(register_global_shortcut(*t.module, shell_binding("transcribe", "ctrl+shift+space")).ok());
  ASSERT_TRUE(register_global_shortcut(*t.module, shell_binding("next_field", "ctrl+shift+]")).ok());
  t.input->press(vk::kLeftControl);
  t.input->press(vk::kLeftShift);
  t.input->tap(vk::kSpace);
  t.input->tap(0xDD);
  EXPECT_EQ(t.dictation->calls(),
            (std::vector<DictationCall>{{"coordinator", "transcribe", "shift+control+Space", true, true},
                                        {"coordinator", "transcribe", "shift+control+Space", false, true},
                                        {"start", "next_field", "shift+control+BracketRight", true, false},
                                        {"stop", "next_field", "shift+control+BracketRight", false, false}}));
}

TEST(GlobalShortcuts, UnregisteringAHeldHotkeyDeliversItsRelease) {
  ShortcutApp t;
  ASSERT_TRUE(register_global_shortcut(*t.module, shell_binding("transcribe", "ctrl+space")).ok());
  t.input->press(vk::kLeftControl);
  t.input->press(vk::kSpace);
  ASSERT_TRUE(unregister_global_shortcut(*t.module, shell_binding("transcribe", "ctrl+space")).ok());
  t.input->release(vk::kSpace);
  const auto calls = t.dictation->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].pressed);
  EXPECT_EQ(calls[1], (DictationCall{"coordinator", "transcribe", "control+Space", false, false}));
}

TEST(GlobalShortcuts, StartUpRegistersTheStoredBindingsByTheSkipRule) {
  log::ScopedCapture logs;
  ShortcutApp t;
  t.settings([](auto& s) {
    s.selection_review_enabled = false;
    s.bindings["next_field"].current_binding = "q";  // refused by the check
    s.bindings["previous_field"].current_binding = "  ";
    s.bindings["cleanup_selection"].current_binding = "alt+u";
  });
  init_shell_shortcuts(*t.module);
  std::vector<std::string> registered;
  for (const auto& h : t.input->registered_hotkeys()) registered.push_back(platform::render_shell_hotkey(h));
  std::sort(registered.begin(), registered.end());
  // Not cancel (escape), not transcribe_with_post_process, not review_selection.
  EXPECT_EQ(registered, (std::vector<std::string>{"alt+KeyU", "control+Space"}));
  EXPECT_EQ(logs->count(std::string("Failed to register shortcut next_field during init: ") + kShortcutNeedsModifier), 1u);
  EXPECT_TRUE(logs->starting_with("Failed to register shortcut previous_field").empty());
}

}  // namespace
}  // namespace murmex::shortcuts
