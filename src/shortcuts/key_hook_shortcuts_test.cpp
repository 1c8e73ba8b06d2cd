// The hook keyboard implementation: start-up registration, the replies of
// registration, the hand-off of events to the handler (in order, with no
// lock held across a handler call), its end, and key recording.
#include "shortcuts/key_hook_shortcuts.h"

#include <atomic>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "common/thread.h"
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
struct KeyHookApp : ShortcutApp {
  KeyHookApp() {
    settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
    auto started = initialize_key_hook_shortcuts(*module);
    EXPECT_TRUE(started.ok()) << started.error();
    state = module->key_hook();
  }
  Status reg(std::string id, std::string key) { return state->register_binding(binding(id, key)); }
  Status unreg(std::string id) { return state->unregister_binding(id); }
  std::shared_ptr<KeyHookShortcuts> state;
};

TEST(KeyHookShortcuts, StartRegistersTheStoredBindingsAndEventsReachTheHandler) {
  KeyHookApp t;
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

TEST(KeyHookShortcuts, RequestsAreAnsweredWithTheManagersTexts) {
  KeyHookApp t;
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

TEST(KeyHookShortcuts, UnregisteringAHeldBindingEndsItsPress) {
  KeyHookApp t;
  ASSERT_TRUE(t.reg("test", "F9").ok());
  t.input->press(vk::kF1 + 8);
  ASSERT_TRUE(t.dictation->wait_for_calls(1));
  ASSERT_TRUE(t.unreg("test").ok());
  ASSERT_TRUE(t.dictation->wait_for_calls(2));
  EXPECT_EQ(t.dictation->calls(),
            (std::vector<DictationCall>{{"start", "test", "F9", true, false}, {"stop", "test", "F9", false, false}}));
}

// Registration no longer goes through a thread of its own: a request made
// while the dispatcher is stuck inside a handler is carried out at once, and
// the release of a binding taken away meanwhile reaches the handler after
// the press it is in.
TEST(KeyHookShortcuts, RequestsWhileAHandlerIsBusyAreCarriedOutAtOnce) {
  KeyHookApp t;
  ASSERT_TRUE(t.reg("test", "F9").ok());
  t.dictation->hold_calls(true);
  t.input->press(vk::kF1 + 8);
  ASSERT_TRUE(t.dictation->wait_for_held_call());
  ASSERT_TRUE(t.reg("clear_fields", "F10").ok());
  ASSERT_TRUE(t.unreg("test").ok());
  EXPECT_TRUE(t.dictation->calls().empty());
  t.dictation->hold_calls(false);
  ASSERT_TRUE(t.dictation->wait_for_calls(2));
  t.input->release(vk::kF1 + 8);
  t.input->tap(vk::kF1 + 9);
  ASSERT_TRUE(t.dictation->wait_for_calls(4)) << ::testing::PrintToString(t.dictation->calls());
  EXPECT_EQ(t.dictation->calls(), (std::vector<DictationCall>{{"start", "test", "F9", true, false},
                                                              {"stop", "test", "F9", false, false},
                                                              {"start", "clear_fields", "F10", true, false},
                                                              {"stop", "clear_fields", "F10", false, false}}));
}

// The module's last owner may let go while the dispatcher is inside one of
// its handler calls: everything ends there, the hooks included, with no
// thread waiting for itself.
TEST(KeyHookShortcuts, TheLastOwnerLettingGoInsideAHandlerCallEndsEverything) {
  KeyHookApp t;
  ASSERT_TRUE(t.reg("test", "F9").ok());
  t.dictation->hold_calls(true);
  t.input->press(vk::kF1 + 8);
  ASSERT_TRUE(t.dictation->wait_for_held_call());
  t.state.reset();
  t.module.reset();  // the handler call holds the module now
  EXPECT_EQ(t.input->keyboard_hooks(), 1u);
  t.dictation->hold_calls(false);
  ASSERT_TRUE(t.input->wait_for_keyboard_hooks(0));
  t.input->release(vk::kF1 + 8);
  EXPECT_EQ(t.input->app_keys().size(), 1u);  // nothing swallows any more
}

// An action whose start and stop run given code, for handlers that act on
// the shortcuts themselves.
class ScriptedAction final : public ShortcutAction {
 public:
  using Step = std::function<void(std::string_view binding_id, std::string_view hotkey)>;
  ScriptedAction(Step start, Step stop) : start_(std::move(start)), stop_(std::move(stop)) {}
  void start(const AppHandle&, std::string_view id, std::string_view hotkey) override { start_(id, hotkey); }
  void stop(const AppHandle&, std::string_view id, std::string_view hotkey) override { stop_(id, hotkey); }

 private:
  Step start_, stop_;
};

// The release of a held binding taken away is called on the thread that took
// it away (the dispatcher being idle), and that call may register a binding:
// no lock of the binding table is held across it.
TEST(KeyHookShortcuts, AnActionMayRegisterFromTheReleaseItsUnregistrationCauses) {
  ShortcutApp t;
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  auto module_slot = std::make_shared<std::weak_ptr<ShortcutModule>>();
  auto record = [log = t.dictation](const char* what, bool pressed) {
    return [log, what, pressed](std::string_view id, std::string_view hotkey) {
      log->record({what, std::string(id), std::string(hotkey), pressed, false});
    };
  };
  auto rebind_on_stop = [module_slot, log = t.dictation](std::string_view id, std::string_view hotkey) {
    if (auto module = module_slot->lock()) {
      EXPECT_TRUE(module->key_hook()->register_binding(binding("clear_fields", "F10")).ok());
    }
    log->record({"stop", std::string(id), std::string(hotkey), false, false});
  };
  std::map<std::string, std::shared_ptr<ShortcutAction>, std::less<>> rows;
  rows["test"] = std::make_shared<ScriptedAction>(record("start", true), rebind_on_stop);
  rows["clear_fields"] = std::make_shared<ScriptedAction>(record("start", true), record("stop", false));
  t.module.reset();
  t.module = ShortcutModule::create(*t.app, t.dictation, ActionTable(std::move(rows)));
  *module_slot = t.module;
  ASSERT_TRUE(initialize_key_hook_shortcuts(*t.module).ok());
  auto state = t.module->key_hook();
  ASSERT_TRUE(state->register_binding(binding("test", "F9")).ok());
  t.input->press(vk::kF1 + 8);
  ASSERT_TRUE(t.dictation->wait_for_calls(1));
  ASSERT_TRUE(state->unregister_binding("test").ok());
  // Recorded once the new binding is in (on whichever thread made the call).
  ASSERT_TRUE(t.dictation->wait_for_calls(2));
  t.input->release(vk::kF1 + 8);
  t.input->tap(vk::kF1 + 9);
  ASSERT_TRUE(t.dictation->wait_for_calls(4));
  EXPECT_EQ(t.dictation->calls(), (std::vector<DictationCall>{{"start", "test", "F9", true, false},
                                                              {"stop", "test", "F9", false, false},
                                                              {"start", "clear_fields", "F10", true, false},
                                                              {"stop", "clear_fields", "F10", false, false}}));
}

// While the user taps the dictation hotkey, another thread rebinds it over
// and over (as the binding editor and suspend/resume do): the coordinator
// still sees a press before each release and never two of either in a row.
TEST(KeyHookShortcuts, TheCoordinatorGetsPressAndReleaseInTurnWhileTheBindingChanges) {
  KeyHookApp t;
  std::atomic<bool> done{false};
  auto rebinder = spawn_named("test-rebinder", [&] {
    while (!done.load()) {
      (void)t.unreg("transcribe");
      (void)t.reg("transcribe", "ctrl+space");
    }
  });
  ASSERT_TRUE(rebinder.ok());
  t.input->press(vk::kLeftControl);
  for (int i = 0; i < 200; ++i) t.input->tap(vk::kSpace);
  t.input->release(vk::kLeftControl);
  done = true;
  ASSERT_TRUE(rebinder->join().ok());
  // A marker binding: once its press is in, everything before it is.
  ASSERT_TRUE(t.reg("test", "F9").ok());
  t.input->press(vk::kF1 + 8);
  const auto marker = [&] {
    const auto calls = t.dictation->calls();
    return !calls.empty() && calls.back().binding_id == "test";
  };
  for (int i = 0; i < 1000 && !marker(); ++i) ASSERT_TRUE(t.dictation->wait_for_calls(t.dictation->calls().size() + 1));
  auto calls = t.dictation->calls();
  calls.pop_back();
  ASSERT_EQ(calls.size() % 2, 0u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].binding_id, "transcribe");
    EXPECT_EQ(calls[i].pressed, i % 2 == 0) << "call " << i;
  }
  t.input->release(vk::kF1 + 8);
}

TEST(KeyHookShortcuts, ARefusedHookIsReportedAndStartUpFallsBackToGlobalShortcuts) {
  log::ScopedCapture logs;
  ShortcutApp t;
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  t.input->fail_keyboard_hook("denied");
  auto started = initialize_key_hook_shortcuts(*t.module);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Failed to create HotkeyManager: Platform error: Failed to install keyboard hook: denied");
  EXPECT_FALSE(t.module->key_hook());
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
  KeyHookApp t;
  ASSERT_TRUE(start_key_recording(*t.module, "transcribe", "main").ok());
  EXPECT_EQ(start_key_recording(*t.module, "transcribe", "main").error(), "Already recording");
  t.input->press(vk::kRightMenu);
  t.input->tap(vk::letter('k'));
  ASSERT_TRUE(t.events->wait_for("brisko-keys-event", 3));
  ASSERT_TRUE(stop_key_recording(*t.module).ok());
  ASSERT_TRUE(stop_key_recording(*t.module).ok());
  t.input->tap(vk::letter('z'));
  const auto events = t.events->named("brisko-keys-event");
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e.target, platform::EventTarget::window("main"));
  EXPECT_EQ(events[1].payload_json, R"({"modifiers":[],"key":"k","is_key_down":true,"hotkey_string":"alt_right+k"})");
  EXPECT_EQ(t.input->keyboard_hooks(), 1u);  // only the manager's listener is left
}

TEST(KeyRecording, EndsByItselfWhenNoPageStopsIt) {
  KeyHookApp t;
  ASSERT_TRUE(start_key_recording(*t.module, "transcribe", "main").ok());
  ASSERT_EQ(t.input->keyboard_hooks(), 2u);
  t.clock->advance(kKeyRecordingLimit - 1ms);
  EXPECT_TRUE(t.state->recording_active.load());
  t.clock->advance(1ms);
  EXPECT_FALSE(t.state->recording_active.load());
  EXPECT_EQ(t.input->keyboard_hooks(), 1u);
  // A new recording may start, and its own limit counts from then.
  ASSERT_TRUE(start_key_recording(*t.module, "cancel", "settings").ok());
  const std::size_t timers = t.clock->pending_timers();
  ASSERT_TRUE(stop_key_recording(*t.module).ok());
  EXPECT_EQ(t.clock->pending_timers(), timers - 1);
}

// The loop that passes keys on runs on the program's runtime; one that
// refuses work refuses the recording, and no listener stays behind.
TEST(KeyRecording, ARuntimeThatRefusesTheLoopRefusesTheRecording) {
  KeyHookApp t;
  t.app->runtime().shutdown();
  EXPECT_EQ(start_key_recording(*t.module, "transcribe", "main").error(), kTaskCancelled);
  EXPECT_FALSE(t.state->recording_active.load());
  EXPECT_EQ(t.input->keyboard_hooks(), 1u);
}

TEST(KeyRecording, RefusedWhileTheHookImplementationIsNotInForce) {
  ShortcutApp t;
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::Shell; });
  EXPECT_EQ(start_key_recording(*t.module, "x", "main").error(),
            "brisko-keys is not the active keyboard implementation");
  EXPECT_EQ(stop_key_recording(*t.module).error(), "brisko-keys is not the active keyboard implementation");
  t.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  EXPECT_EQ(start_key_recording(*t.module, "x", "main").error(), "BriskoKeysState not initialized");
  EXPECT_EQ(t.input->keyboard_hooks(), 0u);
}

}  // namespace
}  // namespace murmex::shortcuts
