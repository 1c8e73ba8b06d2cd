// The cancel hotkey: registered while a dictation runs, removed after, in the
// order the dictation asked, with either keyboard implementation.
#include <algorithm>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "shortcuts/binding_commands.h"
#include "shortcuts/key_hook_shortcuts.h"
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

// The dictation hotkey's Ctrl comes with it: push-to-talk holds it down.
const std::vector<std::string> kEscapes = {"Escape", "control+Escape"};

TEST(CancelHotkey, EscapeIsGrabbedOnlyBetweenStartAndStop) {
  ShellCancelApp t;
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(t.registered_shortcuts().empty());
  t.module->register_cancel_shortcut("transcribe");
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(t.registered_shortcuts(), kEscapes);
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
    t.module->register_cancel_shortcut("transcribe");
    t.module->unregister_cancel_shortcut();
  }
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(t.registered_shortcuts().empty());
  t.module->unregister_cancel_shortcut();  // a stop without a start
  t.module->register_cancel_shortcut("transcribe");
  t.module->register_cancel_shortcut("transcribe");
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(t.registered_shortcuts(), kEscapes);
  t.module->unregister_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(t.registered_shortcuts().empty());
}

TEST(CancelHotkey, RemovedFromTheImplementationThatRegisteredIt) {
  ShellCancelApp t;
  t.module->register_cancel_shortcut("transcribe");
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

// Push-to-talk holds the dictation hotkey down while it records: the cancel
// key cancels with any of that hotkey's modifiers held and is taken from the
// application, with either implementation; with another modifier it is not
// the cancel key, and after the dictation none of them is.
TEST(CancelHotkey, CancelsWithTheDictationHotkeysModifiersHeld) {
  using settings::KeyboardImplementation;
  for (const auto implementation : {KeyboardImplementation::Shell, KeyboardImplementation::BriskoKeys}) {
    SCOPED_TRACE(settings::to_name(implementation));
    ShortcutApp t;
    t.settings([&](auto& s) {
      s.keyboard_implementation = implementation;
      s.bindings["transcribe"].current_binding = "ctrl+shift+space";
    });
    initialize_shortcuts(*t.module);
    const auto registered = t.registered_shortcuts();
    t.dictation->recording = true;
    t.module->register_cancel_shortcut("transcribe");
    t.module->flush_cancel_shortcut();
    if (implementation == KeyboardImplementation::Shell) {
      auto expected = registered;
      for (const char* key : {"Escape", "control+Escape", "shift+Escape", "shift+control+Escape"}) {
        expected.push_back(key);
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(t.registered_shortcuts(), expected);
    }
    t.input->press(vk::kLeftControl);
    t.input->press(vk::kLeftShift);
    t.input->press(vk::kSpace);
    t.input->tap(vk::kEscape);  // the whole hotkey held
    t.input->release(vk::kSpace);
    t.input->release(vk::kLeftShift);
    t.input->tap(vk::kEscape);  // one of its modifiers
    t.input->press(vk::kLeftMenu);
    t.input->tap(vk::kEscape);  // with one it does not have
    t.input->release(vk::kLeftMenu);
    t.input->release(vk::kLeftControl);
    t.input->tap(vk::kEscape);  // none
    ASSERT_TRUE(t.dictation->wait_for_calls(5));
    std::size_t cancels = 0;
    for (const auto& call : t.dictation->calls()) cancels += call.what == "start" && call.binding_id == "cancel";
    EXPECT_EQ(cancels, 3u);
    auto escape_presses = [&] {
      std::size_t n = 0;
      for (const auto& k : t.input->app_keys()) n += k.virtual_key == vk::kEscape && k.down;
      return n;
    };
    EXPECT_EQ(escape_presses(), 1u);  // the one with Alt

    t.module->unregister_cancel_shortcut();
    t.module->flush_cancel_shortcut();
    EXPECT_EQ(t.registered_shortcuts(), registered);
    t.input->press(vk::kLeftControl);
    t.input->tap(vk::kEscape);
    t.input->release(vk::kLeftControl);
    EXPECT_EQ(escape_presses(), 2u);
  }
}

TEST(CancelHotkey, RefusedRegistrationsAreLoggedAndTheDictationGoesOn) {
  log::ScopedCapture logs;
  ShellCancelApp t;
  t.settings([](auto& s) { s.bindings["cancel"].current_binding = " "; });
  t.module->register_cancel_shortcut("transcribe");
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(logs->count("Failed to register cancel shortcut: Shortcut cannot be empty"), 1u);
  t.settings([](auto& s) { s.bindings["cancel"].current_binding = "ctrl+space"; });
  ASSERT_TRUE(t.input->register_hotkey(platform::parse_shell_hotkey("ctrl+space").value(), {}).ok());
  t.module->register_cancel_shortcut("transcribe");
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(logs->count("Failed to register cancel shortcut: Shortcut 'ctrl+space' is already in use"), 1u);
  t.settings([](auto& s) { s.bindings.erase("cancel"); });
  logs->clear();
  t.module->register_cancel_shortcut("transcribe");
  t.module->unregister_cancel_shortcut();
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(logs->starting_with("Failed").empty());
}

TEST(CancelHotkey, WithTheHookImplementation) {
  log::ScopedCapture logs;
  ShortcutApp t;
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  t.module->register_cancel_shortcut("transcribe");  // not started: nothing, silently
  t.module->flush_cancel_shortcut();
  EXPECT_TRUE(logs->starting_with("Failed").empty());
  ASSERT_TRUE(initialize_key_hook_shortcuts(*t.module).ok());
  t.dictation->recording = true;
  t.module->register_cancel_shortcut("transcribe");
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
  // A cancel key another binding holds: the failure is logged with the
  // manager's text, and the other binding keeps its key.
  ASSERT_TRUE(t.module->key_hook()->register_binding({"test", "", "", "escape", "escape"}).ok());
  t.module->register_cancel_shortcut("transcribe");
  t.module->flush_cancel_shortcut();
  EXPECT_EQ(logs->starting_with("Failed to register cancel shortcut: Failed to register hotkey: Hotkey already "
                                "registered: Escape (id: HotkeyId(")
                .size(),
            1u);
}

}  // namespace
}  // namespace murmex::shortcuts
