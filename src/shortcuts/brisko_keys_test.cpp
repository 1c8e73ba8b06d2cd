// The hook keyboard implementation: its manager thread protocol, start-up
// registration, replies and their one-second limit, shutdown, and key recording.
#include "shortcuts/brisko_keys.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "shortcuts/binding_commands.h"
#include "shortcuts/testing/shortcut_app.h"

namespace murmex::shortcuts {
namespace {

using namespace std::chrono_literals;
using test_support::DictationCall;
using test_support::ShortcutApp;
namespace vk = platform::sim::vk;

settings::ShortcutBinding binding(std::string id, std::string key) {
  return settings::ShortcutBinding{std::move(id), "", "", key, key};
}

// A test app whose hook implementation is started.
struct BriskoApp : ShortcutApp {
  BriskoApp() {
    settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
    auto started = initialize_brisko_keys(*module);
    EXPECT_TRUE(started.ok()) << started.error();
    state = module->brisko();
  }
  Status reg(std::string id, std::string key) { return brisko_keys_register(*state, *clock, binding(id, key)); }
  Status unreg(std::string id) { return brisko_keys_unregister(*state, *clock, id); }
  std::shared_ptr<BriskoKeysState> state;
};

TEST(BriskoKeys, StartRegistersTheStoredBindingsAndEventsReachTheHandler) {
  BriskoApp t;
  ASSERT_TRUE(t.state);
  t.input->press(vk::kLeftControl);
  t.input->tap(vk::kSpace);
  t.input->release(vk::kLeftControl);
  t.input->tap(vk::kEscape);  // cancel is live only during a dictation
  ASSERT_TRUE(t.dictation->wait_for_calls(2));
  EXPECT_EQ(t.dictation->calls(),
            (std::vector<DictationCall>{{"coordinator", "transcribe", "ctrl+space", true, false},
                                        {"coordinator", "transcribe", "ctrl+space", false, false}}));
  int escapes = 0;
  for (const auto& k : t.input->app_keys()) escapes += k.virtual_key == vk::kEscape;
  EXPECT_EQ(escapes, 2);
}

TEST(BriskoKeys, RequestsAreAnsweredWithTheManagersTexts) {
  BriskoApp t;
  const std::pair<Status, std::string> cases[] = {
      {t.reg("x", "Ctrl+Foo"), "Failed to parse hotkey 'Ctrl+Foo': Unknown key: Foo"},
      {t.reg("x", "control+SPACE"),
       "Failed to register hotkey: Hotkey already registered: Ctrl+Space (id: HotkeyId(0))"},
      {t.reg("x", "F9"), ""},
      {t.unreg("never_registered"), ""},
      {t.unreg("x"), ""},
      {t.unreg("x"), ""},
  };
  for (const auto& [status, error] : cases) EXPECT_EQ(status.ok() ? std::string() : status.error(), error);
}

TEST(BriskoKeys, UnregisteringAHeldBindingEndsItsPress) {
  BriskoApp t;
  ASSERT_TRUE(t.reg("test", "F9").ok());
  t.input->press(vk::kF1 + 8);
  ASSERT_TRUE(t.dictation->wait_for_calls(1));
  ASSERT_TRUE(t.unreg("test").ok());
  EXPECT_EQ(t.dictation->calls(), (std::vector<DictationCall>{{"start", "test", "F9", true, false},
                                                              {"stop", "test", "F9", false, false}}));
}

TEST(BriskoKeys, ARequestWaitsOneSecondOnTheClockForItsReply) {
  BriskoApp t;
  ASSERT_TRUE(t.reg("test", "F9").ok());
  // The manager thread is busy in a handler call that does not return.
  t.dictation->hold_calls(true);
  t.input->tap(vk::kF1 + 8);
  ASSERT_TRUE(t.dictation->wait_for_held_call());
  const std::size_t timers = t.clock->pending_timers();  // the settings store keeps its own
  Status late;
  auto waiter = spawn_named("test-register", [&] { late = t.reg("other", "F10"); });
  ASSERT_TRUE(waiter.ok());
  ASSERT_TRUE(t.clock->wait_for_timers(timers + 1));
  t.clock->advance(999ms);
  t.clock->advance(1ms);
  ASSERT_TRUE(waiter->join().ok());
  EXPECT_EQ(late.error(), "Failed to receive register response");
  t.dictation->hold_calls(false);
  // The thread serves again, and the late request was carried out meanwhile.
  EXPECT_EQ(t.reg("other", "F10").error(),
            "Failed to register hotkey: Hotkey already registered: F10 (id: HotkeyId(6))");
}

TEST(BriskoKeys, ShutdownEndsTheThreadRemovesTheHooksAndLaterRequestsFail) {
  BriskoApp t;
  {
    auto guard = t.state->command_mutex.lock();
    t.state->command_sender.send(brisko::Shutdown{});
  }
  ASSERT_TRUE(t.input->wait_for_keyboard_hooks(0));
  EXPECT_EQ(t.reg("x", "F9").error(), "Failed to send register command");
  EXPECT_EQ(t.unreg("x").error(), "Failed to send unregister command");
  // Dropping the module ends what is left without waiting on anything.
  t.state.reset();
  t.module.reset();
}

TEST(BriskoKeys, ARefusedHookIsReportedAndStartUpFallsBackToGlobalShortcuts) {
  log::ScopedCapture logs;
  ShortcutApp t;
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  t.input->fail_keyboard_hook("denied");
  auto started = initialize_brisko_keys(*t.module);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Failed to create HotkeyManager: Platform error: Failed to install keyboard hook: denied");
  EXPECT_FALSE(t.module->brisko());
  initialize_shortcuts(*t.module);
  EXPECT_EQ(t.stored().keyboard_implementation, settings::KeyboardImplementation::Shell);
  EXPECT_FALSE(t.input->registered_hotkeys().empty());
  EXPECT_EQ(logs->starting_with("Failed to initialize brisko-keys shortcuts: ").size(), 1u);
}

TEST(KeyRecordingEvent, PayloadNamesModifiersAndBuildsTheBindingText) {
  using hotkeys::Key;
  using M = hotkeys::Modifiers;
  const std::tuple<std::uint32_t, std::optional<Key>, bool, std::string_view> cases[] = {
      {M::CTRL_LEFT | M::SHIFT_LEFT, Key::A, true,
       R"({"modifiers":[],"key":"a","is_key_down":true,"hotkey_string":"ctrl_left+shift_left+a"})"},
      {M::CTRL, Key::F5, false, R"({"modifiers":["ctrl"],"key":"f5","is_key_down":false,"hotkey_string":"ctrl+f5"})"},
      {M::OPT_RIGHT, std::nullopt, true,
       R"({"modifiers":[],"key":null,"is_key_down":true,"hotkey_string":"alt_right"})"},
      {M::SHIFT | M::CMD_RIGHT, Key::Backslash, true,
       R"({"modifiers":["shift"],"key":"\\","is_key_down":true,"hotkey_string":"shift+super_right+\\"})"},
      {M::FN, std::nullopt, true, R"({"modifiers":["fn"],"key":null,"is_key_down":true,"hotkey_string":""})"},
      {0, Key::Delete, true, R"({"modifiers":[],"key":"backspace","is_key_down":true,"hotkey_string":"backspace"})"},
      {M::CTRL | M::OPT | M::SHIFT | M::CMD, Key::Space, true,
       R"({"modifiers":["ctrl","alt","shift","super"],"key":"space","is_key_down":true,"hotkey_string":"ctrl+alt+shift+super+space"})"},
  };
  for (const auto& [bits, key, down, json] : cases) {
    EXPECT_EQ(json::to_text(key_recording_event(hotkeys::KeyEvent{M{bits}, key, down, std::nullopt})), json);
  }
}

TEST(KeyRecording, StreamsOnlyToTheAskingWindowUntilStopped) {
  BriskoApp t;
  ASSERT_TRUE(start_brisko_keys_recording(*t.module, "transcribe", "main").ok());
  EXPECT_EQ(start_brisko_keys_recording(*t.module, "transcribe", "main").error(), "Already recording");
  t.input->press(vk::kRightMenu);
  t.input->tap(vk::letter('k'));
  ASSERT_TRUE(t.events->wait_for("brisko-keys-event", 3));
  ASSERT_TRUE(stop_brisko_keys_recording(*t.module).ok());
  ASSERT_TRUE(stop_brisko_keys_recording(*t.module).ok());
  t.input->tap(vk::letter('z'));
  const auto events = t.events->named("brisko-keys-event");
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e.target, platform::EventTarget::window("main"));
  EXPECT_EQ(events[1].payload_json,
            R"({"modifiers":[],"key":"k","is_key_down":true,"hotkey_string":"alt_right+k"})");
  EXPECT_EQ(t.input->keyboard_hooks(), 1u);  // only the manager's listener is left
}

TEST(KeyRecording, EndsByItselfWhenNoPageStopsIt) {
  BriskoApp t;
  ASSERT_TRUE(start_brisko_keys_recording(*t.module, "transcribe", "main").ok());
  ASSERT_EQ(t.input->keyboard_hooks(), 2u);
  t.clock->advance(kKeyRecordingLimit - 1ms);
  EXPECT_TRUE(t.state->recording_active.load());
  t.clock->advance(1ms);
  EXPECT_FALSE(t.state->recording_active.load());
  EXPECT_EQ(t.input->keyboard_hooks(), 1u);
  // A new recording may start, and its own limit counts from then.
  ASSERT_TRUE(start_brisko_keys_recording(*t.module, "cancel", "settings").ok());
  const std::size_t timers = t.clock->pending_timers();
  ASSERT_TRUE(stop_brisko_keys_recording(*t.module).ok());
  EXPECT_EQ(t.clock->pending_timers(), timers - 1);
}

// The loop that passes keys on runs on the program's runtime; one that
// refuses work refuses the recording, and no listener stays behind.
TEST(KeyRecording, ARuntimeThatRefusesTheLoopRefusesTheRecording) {
  BriskoApp t;
  t.app->runtime().shutdown();
  EXPECT_EQ(start_brisko_keys_recording(*t.module, "transcribe", "main").error(), kTaskCancelled);
  EXPECT_FALSE(t.state->recording_active.load());
  EXPECT_EQ(t.input->keyboard_hooks(), 1u);
}

TEST(KeyRecording, RefusedWhileTheHookImplementationIsNotInForce) {
  ShortcutApp t;
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::Shell; });
  EXPECT_EQ(start_brisko_keys_recording(*t.module, "x", "main").error(),
            "brisko-keys is not the active keyboard implementation");
  EXPECT_EQ(stop_brisko_keys_recording(*t.module).error(), "brisko-keys is not the active keyboard implementation");
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  EXPECT_EQ(start_brisko_keys_recording(*t.module, "x", "main").error(), "BriskoKeysState not initialized");
  EXPECT_EQ(t.input->keyboard_hooks(), 0u);
}

}  // namespace
}  // namespace murmex::shortcuts
