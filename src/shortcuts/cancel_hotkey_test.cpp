// The cancel hotkey: registered while a dictation runs, removed after, in the
// order the dictation asked, with either keyboard implementation.
#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "shortcuts/brisko_keys.h"
#include "shortcuts/shell_shortcuts.h"
#include "shortcuts/testing/shortcut_app.h"

namespace murmex::shortcuts {
namespace {

using test_support::DictationCall;
using test_support::ShortcutApp;
namespace vk = platform::sim::vk;

struct ShellCancelApp : ShortcutApp {
  ShellCancelApp() {
    settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::Shell; });
  }
};

TEST(CancelHotkey, EscapeIsGrabbedOnlyBetweenStartAndStop) {
  ShellCancelApp t;
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(t.registered_shortcuts().empty());
  t.module->register_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(t.registered_shortcuts(), std::vector<std::string>{"Escape"});
  t.dictation->recording = true;
  t.input->tap(vk::kEscape);
  EXPECT_EQ(t.dictation->calls(), (std::vector<DictationCall>{{"start", "cancel", "Escape", true, false}}));
  t.module->unregister_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(t.registered_shortcuts().empty());
}

TEST(CancelHotkey, QuickSequencesEndAsTheLastRequestSays) {
  ShellCancelApp t;
  // Dictations started and stopped faster than registrations complete.
  for (int i = 0; i < 25; ++i) {
    t.module->register_cancel_shortcut();
    t.module->unregister_cancel_shortcut();
  }
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(t.registered_shortcuts().empty());
  t.module->unregister_cancel_shortcut();  // a stop without a start
  t.module->register_cancel_shortcut();
  t.module->register_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(t.registered_shortcuts(), std::vector<std::string>{"Escape"});
  t.module->unregister_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(t.registered_shortcuts().empty());
}

TEST(CancelHotkey, RemovedFromTheImplementationThatRegisteredIt) {
  ShellCancelApp t;
  t.module->register_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  // The implementation and the cancel key change while the dictation runs.
  t.settings([](auto& s) {
    s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys;
    s.bindings["cancel"].current_binding = "ctrl+q";
  });
  t.module->unregister_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(t.registered_shortcuts().empty());
}

TEST(CancelHotkey, RefusedRegistrationsAreLoggedAndTheDictationGoesOn) {
  log::ScopedCapture logs;
  ShellCancelApp t;
  t.settings([](auto& s) { s.bindings["cancel"].current_binding = " "; });
  t.module->register_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(logs->count("Failed to register cancel shortcut: Shortcut cannot be empty"), 1u);
  t.settings([](auto& s) { s.bindings["cancel"].current_binding = "ctrl+space"; });
  ASSERT_TRUE(t.input->register_hotkey(platform::parse_shell_hotkey("ctrl+space").value(), {}).ok());
  t.module->register_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(logs->count("Failed to register cancel shortcut: Shortcut 'ctrl+space' is already in use"), 1u);
  t.settings([](auto& s) { s.bindings.erase("cancel"); });
  logs->clear();
  t.module->register_cancel_shortcut();
  t.module->unregister_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(logs->starting_with("Failed").empty());
}

TEST(CancelHotkey, WithTheHookImplementation) {
  log::ScopedCapture logs;
  ShortcutApp t;
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  t.module->register_cancel_shortcut();  // not started: nothing, silently
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(logs->starting_with("Failed").empty());
  ASSERT_TRUE(initialize_brisko_keys(*t.module).ok());
  t.dictation->recording = true;
  t.module->register_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  t.input->tap(vk::kEscape);
  ASSERT_TRUE(t.dictation->wait_for_calls(1));
  t.module->unregister_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  t.input->tap(vk::kEscape);
  EXPECT_EQ(t.dictation->calls(), (std::vector<DictationCall>{{"start", "cancel", "escape", true, false}}));
  int escapes = 0;
  for (const auto& k : t.input->app_keys()) escapes += k.virtual_key == vk::kEscape;
  EXPECT_EQ(escapes, 2);  // only the tap after the dictation
  // The manager thread gone: the failure is logged with the request's text.
  {
    auto state = t.module->brisko();
    auto guard = state->command_mutex.lock();
    state->command_sender.send(brisko::Shutdown{});
  }
  ASSERT_TRUE(t.input->wait_for_keyboard_hooks(0));
  t.module->register_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(logs->count("Failed to register cancel shortcut: Failed to send register command"), 1u);
}

}  // namespace
}  // namespace murmex::shortcuts
