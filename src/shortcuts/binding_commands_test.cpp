// The binding commands and the switch of keyboard implementation, on the
// global-shortcut service and the hook implementation.
#include "shortcuts/binding_commands.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "shortcuts/key_hook_shortcuts.h"
#include "shortcuts/shell_shortcuts.h"
#include "shortcuts/testing/shortcut_app.h"

namespace murmex::shortcuts {
namespace {

using settings::KeyboardImplementation;
using test_support::ShortcutApp;
namespace vk = platform::sim::vk;


bool has(const ShortcutApp& t, std::string_view key) {
  const auto keys = t.registered_shortcuts();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

struct ShellApp : ShortcutApp {
  ShellApp() {
    settings([](auto& s) { s.keyboard_implementation = KeyboardImplementation::Shell; });
    initialize_shortcuts(*module);
  }
  std::string key_of(const std::string& id) const { return stored().bindings.at(id).current_binding; }
};

TEST(ValidateForImplementation, EachImplementationHasItsRules) {
  const std::tuple<std::string_view, KeyboardImplementation, std::string_view> cases[] = {
      {"ctrl+space", KeyboardImplementation::Shell, ""},
      {"a", KeyboardImplementation::Shell, kShortcutNeedsModifier},
      {"a", KeyboardImplementation::BriskoKeys, ""},
      {"Ctrl+Shift", KeyboardImplementation::BriskoKeys, ""},
      {"   ", KeyboardImplementation::BriskoKeys, "Shortcut cannot be empty"},
      {"ctrl+hyper", KeyboardImplementation::BriskoKeys, "Invalid shortcut for BriskoKeys: Unknown key: hyper"},
      {"Ctrl+A+B", KeyboardImplementation::BriskoKeys,
       "Invalid shortcut for BriskoKeys: Invalid hotkey format: Multiple keys specified: already have a key, found 'B'"},
  };
  for (const auto& [key, implementation, error] : cases) {
    auto status = validate_binding_for_implementation(key, implementation);
    EXPECT_EQ(status.ok() ? std::string() : status.error(), error) << key;
  }
}

TEST(ChangeBinding, StoresRegistersAndRefreshesTheBoundList) {
  ShellApp t;
  auto changed = change_binding(*t.module, "cleanup_selection", "alt+shift+c");
  ASSERT_TRUE(changed.ok());
  ASSERT_TRUE(changed->success);
  EXPECT_EQ(changed->binding->current_binding, "alt+shift+c");
  EXPECT_EQ(t.key_of("cleanup_selection"), "alt+shift+c");
  EXPECT_TRUE(has(t, "shift+alt+KeyC"));
  EXPECT_FALSE(has(t, "shift+control+KeyU"));
  const auto bound = t.module->bound_hotkeys().snapshot();
  EXPECT_TRUE(std::count(bound.begin(), bound.end(), BoundHotkey{0, 1, 1, 0, 0x43}));
}

TEST(ChangeBinding, RefusalsLeaveTheOldHotkeyWorking) {
  ShellApp t;
  const auto before = t.registered_shortcuts();
  EXPECT_EQ(change_binding(*t.module, "transcribe", "  ").error(), "Binding cannot be empty");
  // A key the rules refuse is refused before the old one goes.
  EXPECT_EQ(change_binding(*t.module, "transcribe", "q").error(), kShortcutNeedsModifier);
  // A key another binding holds: not stored, and the old one is back in service.
  auto taken = change_binding(*t.module, "transcribe", "ctrl+shift+u");
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(*taken, (BindingResponse{false, std::nullopt,
                                     "Failed to register shortcut: Shortcut 'ctrl+shift+u' is already in use"}));
  EXPECT_EQ(t.registered_shortcuts(), before);
  EXPECT_EQ(t.key_of("transcribe"), "ctrl+space");
  t.input->press(vk::kLeftControl);
  t.input->tap(vk::kSpace);
  EXPECT_EQ(t.dictation->calls().size(), 2u);
}

TEST(ChangeBinding, CancelIsStoredWithoutChecksAndUnknownIdsAreReported) {
  ShellApp t;
  auto cancel = change_binding(*t.module, "cancel", "q");
  ASSERT_TRUE(cancel.ok());
  EXPECT_TRUE(cancel->success);
  EXPECT_EQ(t.key_of("cancel"), "q");
  EXPECT_FALSE(has(t, "KeyQ"));
  auto unknown = change_binding(*t.module, "no_such_action", "ctrl+k");
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(*unknown, (BindingResponse{false, std::nullopt, "Binding with id 'no_such_action' not found in defaults"}));
}

TEST(ClearAndResetBinding, EmptyKeysAreStoredAndTranscribeStays) {
  ShellApp t;
  EXPECT_EQ(clear_binding(*t.module, "transcribe").error(), "The transcribe shortcut can't be removed");
  auto cleared = clear_binding(*t.module, "next_field");
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->success);
  EXPECT_EQ(t.key_of("next_field"), "");
  EXPECT_FALSE(has(t, "shift+control+BracketRight"));
  auto reset = reset_binding(*t.module, "next_field");
  ASSERT_TRUE(reset.ok() && reset->success);
  EXPECT_EQ(t.key_of("next_field"), "ctrl+shift+]");
  auto no_default = reset_binding(*t.module, "clear_fields");  // its default key is empty
  ASSERT_TRUE(no_default.ok());
  EXPECT_TRUE(no_default->success);
  EXPECT_EQ(no_default->binding->current_binding, "");
  EXPECT_EQ(clear_binding(*t.module, "nope").error(), "Binding with id 'nope' not found");
}

TEST(SuspendAndResume, TakeTheHotkeyOutOfServiceWithoutStoring) {
  ShellApp t;
  const auto before = t.registered_shortcuts();
  ASSERT_TRUE(suspend_binding(*t.module, "transcribe").ok());
  EXPECT_EQ(t.registered_shortcuts().size(), before.size() - 1);
  EXPECT_EQ(suspend_binding(*t.module, "transcribe").error(),
            "Failed to unregister shortcut 'ctrl+space': the hotkey is not registered");
  ASSERT_TRUE(resume_binding(*t.module, "transcribe").ok());
  EXPECT_EQ(t.registered_shortcuts(), before);
  EXPECT_TRUE(suspend_binding(*t.module, "clear_fields").ok());  // no key: nothing to do
  EXPECT_TRUE(resume_binding(*t.module, "unknown").ok());
  EXPECT_EQ(t.key_of("transcribe"), "ctrl+space");
}

TEST(SuspendAndResume, SuspendingAHeldPushToTalkEndsIt) {
  ShellApp t;
  t.input->press(vk::kLeftControl);
  t.input->press(vk::kSpace);
  ASSERT_TRUE(suspend_binding(*t.module, "transcribe").ok());
  const auto calls = t.dictation->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].pressed);
}

// The binding editor suspends the binding it records anew with the hook too:
// meanwhile its old hotkey fires nothing and its keys reach the application.
TEST(SuspendAndResume, ASuspendedHotkeyFiresNothingUnderTheHook) {
  ShortcutApp t;
  t.settings([](auto& s) { s.keyboard_implementation = KeyboardImplementation::BriskoKeys; });
  initialize_shortcuts(*t.module);
  ASSERT_TRUE(t.module->key_hook());
  ASSERT_TRUE(suspend_binding(*t.module, "transcribe").ok());
  t.input->press(vk::kLeftControl);
  t.input->tap(vk::kSpace);
  std::size_t spaces = 0;
  for (const auto& k : t.input->app_keys()) spaces += k.virtual_key == vk::kSpace;
  EXPECT_EQ(spaces, 2u);
  ASSERT_TRUE(resume_binding(*t.module, "transcribe").ok());
  t.input->tap(vk::kSpace);
  t.input->release(vk::kLeftControl);
  // The hook's events arrive in order: the two of the resumed hotkey are all.
  ASSERT_TRUE(t.dictation->wait_for_calls(2));
  EXPECT_EQ(t.dictation->calls(), (std::vector<test_support::DictationCall>{
                                      {"coordinator", "transcribe", "ctrl+space", true, false},
                                      {"coordinator", "transcribe", "ctrl+space", false, false}}));
  EXPECT_EQ(t.input->app_keys().size(), 4u);  // Ctrl, and the suspended Space's press and release
}

TEST(SwitchImplementation, SameValueChangesNothing) {
  ShellApp t;
  const std::size_t events = t.events->count("settings-changed");
  auto same = change_keyboard_implementation_setting(*t.module, "shell");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, ImplementationChangeResult{});
  EXPECT_EQ(t.events->count("settings-changed"), events);
}

TEST(SwitchImplementation, ToTheHookImplementationAndBackResettingWhatTheRulesRefuse) {
  ShellApp t;
  auto first = change_keyboard_implementation_setting(*t.module, "brisko_keys");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->reset_bindings.empty());
  EXPECT_TRUE(t.registered_shortcuts().empty());
  EXPECT_EQ(t.stored().keyboard_implementation, KeyboardImplementation::BriskoKeys);
  // A bare letter is fine for the hook, not for global shortcuts.
  ASSERT_TRUE(change_binding(*t.module, "next_field", "n").value().success);
  auto back = change_keyboard_implementation_setting(*t.module, "something else");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->reset_bindings, std::vector<std::string>{"next_field"});
  EXPECT_EQ(t.key_of("next_field"), "ctrl+shift+]");
  EXPECT_EQ(t.stored().keyboard_implementation, KeyboardImplementation::Shell);
  EXPECT_EQ(t.registered_shortcuts(), (std::vector<std::string>{"control+Space", "shift+control+BracketLeft",
                                                     "shift+control+BracketRight", "shift+control+KeyE",
                                                     "shift+control+KeyU"}));
  const auto changed = t.events->named("settings-changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].payload_json,
            R"({"setting":"keyboard_implementation","value":"brisko_keys","reset_bindings":[]})");
  EXPECT_EQ(changed[1].payload_json,
            R"({"setting":"keyboard_implementation","value":"something else","reset_bindings":["next_field"]})");
  // The hook implementation stays started and no longer fires.
  t.input->press(vk::kLeftControl);
  t.input->tap(vk::kSpace);
  t.input->release(vk::kLeftControl);
  t.input->tap(vk::letter('n'));
  EXPECT_EQ(t.dictation->calls().size(), 2u);  // through global shortcuts only
  auto again = change_keyboard_implementation_setting(*t.module, "brisko_keys");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->reset_bindings.empty());
  EXPECT_TRUE(t.registered_shortcuts().empty());
}

// The first switch to the hook in a run starts it and then checks the keys as
// every later switch does: one the hook cannot read is reset to its default,
// stored, reported, and works.
TEST(SwitchImplementation, TheFirstSwitchToTheHookResetsWhatItCannotTake) {
  ShellApp t;
  ASSERT_TRUE(change_binding(*t.module, "next_field", "ctrl+shift+NumpadAdd").value().success);
  ASSERT_FALSE(t.module->key_hook());
  auto first = change_keyboard_implementation_setting(*t.module, "brisko_keys");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->reset_bindings, std::vector<std::string>{"next_field"});
  EXPECT_EQ(t.key_of("next_field"), "ctrl+shift+]");
  EXPECT_TRUE(t.registered_shortcuts().empty());
  const auto changed = t.events->named("settings-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload_json,
            R"({"setting":"keyboard_implementation","value":"brisko_keys","reset_bindings":["next_field"]})");
  t.input->press(vk::kLeftControl);
  t.input->press(vk::kLeftShift);
  t.input->tap(0xDD);  // ]
  t.input->release(vk::kLeftShift);
  t.input->release(vk::kLeftControl);
  ASSERT_TRUE(t.dictation->wait_for_calls(2));
  EXPECT_EQ(t.dictation->calls()[0], (test_support::DictationCall{"start", "next_field", "ctrl+shift+]", true, false}));
}

TEST(SwitchImplementation, AFailedHookStartRestoresGlobalShortcuts) {
  ShellApp t;
  const auto before = t.registered_shortcuts();
  t.input->fail_keyboard_hook("denied");
  auto failed = change_keyboard_implementation_setting(*t.module, "brisko_keys");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Failed to initialize BriskoKeys: Failed to create HotkeyManager: Platform error: Failed to install "
            "keyboard hook: denied. Global shortcuts were restored.");
  EXPECT_EQ(t.stored().keyboard_implementation, KeyboardImplementation::Shell);
  EXPECT_EQ(t.registered_shortcuts(), before);
}

TEST(InitializeShortcuts, RunsOncePerProcess) {
  log::ScopedCapture logs;
  ShellApp t;
  const auto before = t.registered_shortcuts();
  initialize_shortcuts(*t.module);
  EXPECT_EQ(t.registered_shortcuts(), before);
  EXPECT_EQ(logs->count("Shortcuts already initialized"), 1u);
}

}  // namespace
}  // namespace murmex::shortcuts
