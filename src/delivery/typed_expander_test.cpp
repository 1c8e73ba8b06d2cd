#include "delivery/typed_expander.h"

#include <gtest/gtest.h>

#include "common/ascii.h"
#include "common/testing/log_capture.h"
#include "common/thread.h"
#include "delivery/field_state.h"
#include "delivery/delivery_state.h"
#include "delivery/testing/field_app.h"
#include "platform/sim/sim_input.h"
#include "settings/settings_service.h"

namespace murmex::delivery {
namespace {

using platform::RawInput;
using platform::RawKeyInput;
using platform::RawMouseInput;
using testing::FieldApp;
namespace vk = platform::sim::vk;

class FakeHost final : public TypedExpanderHost {
 public:
  explicit FakeHost(std::shared_ptr<testing::UsageLog> usage = std::make_shared<testing::UsageLog>())
      : usage_(std::move(usage)) {
    set_->typed_triggers["fu"] = {"follow-up visit", 7};
    set_->typed_triggers["fux"] = {"never reached", 8};
    set_->typed_triggers["bp"] = {"BP [value] over [value]", std::nullopt};
  }
  std::shared_ptr<const phrases::PhraseSet> phrase_set() override { return set_; }
  std::vector<HotkeyCombo> bound_hotkeys() override { return {{true, false, false, false, 0x4E}}; }  // Ctrl+N
  UsageRecorder& usage() override { return *usage_; }

  std::shared_ptr<testing::UsageLog> usage_;

  std::shared_ptr<phrases::PhraseSet> set_ = std::make_shared<phrases::PhraseSet>();
};

// Key presses and releases on a US layout, as raw input delivers them.
std::vector<RawInput> keys_for(std::string_view text) {
  std::vector<RawInput> out;
  for (char c : text) {
    bool shift = ascii::is_upper(c);
    std::uint16_t v = c == '.' ? vk::kPeriod : vk::letter(c);
    if (shift) out.push_back(RawKeyInput{vk::kShift, 0, false, false});
    out.push_back(RawKeyInput{v, 0, false, false});
    out.push_back(RawKeyInput{v, 0, true, false});
    if (shift) out.push_back(RawKeyInput{vk::kShift, 0, true, false});
  }
  return out;
}
std::vector<RawInput> tap(std::uint16_t v) { return {RawKeyInput{v, 0, false, false}, RawKeyInput{v, 0, true, false}}; }
std::vector<RawInput> click() { return {RawMouseInput{true}, RawMouseInput{false}}; }

std::vector<RawInput> join(std::initializer_list<std::vector<RawInput>> parts) {
  std::vector<RawInput> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Expander {
  explicit Expander(bool with_keys = true) : d(with_keys) {}
  FieldApp d;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(d.usage);
  TypedExpanderState state;
  void feed(const std::vector<RawInput>& inputs) {
    for (const auto& input : inputs) handle_raw_input(*d.app, *d.state, *host, state, input);
  }
};

TEST(TypedTrigger, FiresOnTheLastCharacterOfATrigger) {
  struct Case {
    const char* name;
    std::vector<RawInput> keys;
    std::vector<std::string> pasted;
  };
  const Case cases[] = {
      {"plain", keys_for(".fu"), {"follow-up visit"}},
      {"anywhere, any case", keys_for("X.FU"), {"follow-up visit"}},
      {"the shorter key fires first", keys_for(".fux"), {"follow-up visit"}},
      {"Backspace edits the typed text", join({keys_for(".f"), tap(vk::kBack), keys_for(".fu")}), {"follow-up visit"}},
      {"Backspace removes the trigger's character", join({keys_for(".f"), tap(vk::kBack), keys_for("u")}), {}},
      {"an arrow resets", join({keys_for(".f"), tap(vk::kLeft), keys_for("u")}), {}},
      {"Enter resets", join({keys_for(".f"), tap(vk::kReturn), keys_for("u")}), {}},
      {"Shift, Caps Lock and F-keys leave it alone",
       join({keys_for(".f"), tap(vk::kCapital), tap(vk::kCapital), tap(vk::kF1), keys_for("u")}),
       {"follow-up visit"}},
      {"a click elsewhere resets", join({keys_for(".f"), click(), keys_for("u")}), {}},
      {"the last 64 characters count", keys_for(std::string(61, 'x') + ".fu"), {"follow-up visit"}},
  };
  for (const auto& k : cases) {
    Expander e;
    e.feed(k.keys);
    EXPECT_EQ(e.d.pastes(), k.pasted) << k.name;
  }
}

TEST(TypedTrigger, ErasesPastesAndCountsTheUse) {
  Expander e;
  log::ScopedCapture logs;
  e.feed(keys_for("ok .fu"));
  auto log = e.d.keys->log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
            (std::vector<std::string>{"click:0x08", "click:0x08", "click:0x08"}));
  EXPECT_EQ(e.d.pastes(), std::vector<std::string>{"follow-up visit"});
  EXPECT_EQ(e.d.usage->phrase_ids(), std::vector<std::int64_t>{7});
  // The trigger is cut from the typed text; what came before stays.
  EXPECT_EQ(e.state.typed, U"ok ");
  EXPECT_EQ(e.d.state->synthetic_input.counter(), 0);
  // Keys within 300 ms of the expansion do not reach the typed text.
  e.feed(keys_for("z"));
  EXPECT_EQ(e.state.typed, U"ok ");
  e.d.clock->advance(std::chrono::milliseconds(300));
  e.feed(keys_for("z"));
  EXPECT_EQ(e.state.typed, U"ok z");
}

TEST(TypedTrigger, FailuresAreLoggedAndStopTheRest) {
  {
    // Erasing fails half-way: the expansion is pasted all the same.
    Expander e;
    log::ScopedCapture logs;
    e.d.keys->fail_call(2, "denied");
    e.feed(keys_for(".fu"));
    EXPECT_EQ(logs->count("typed-expander: failed to erase trigger: Backspace failed: denied"), 1u);
    EXPECT_EQ(e.d.pastes(), std::vector<std::string>{"follow-up visit"});
  }
  {
    // No key-synthesis facility yet: nothing erased; the paste is tried and
    // fails for the same reason.
    Expander e(false);
    log::ScopedCapture logs;
    e.feed(keys_for(".fu"));
    EXPECT_EQ(logs->starting_with("typed-expander: failed to erase trigger: ").size(), 1u);
    EXPECT_EQ(logs->starting_with("typed-expander: failed to paste expansion: ").size(), 1u);
  }
  {
    // A failed paste: no jump, no count; the trigger leaves the typed text.
    Expander e;
    log::ScopedCapture logs;
    ASSERT_TRUE(settings::save_settings(*e.d.app, [](settings::AppSettings& s) { s.field_auto_jump = true; }));
    e.d.clipboard->fail_writes(true);
    e.feed(keys_for(".bp"));
    EXPECT_EQ(logs->starting_with("typed-expander: failed to paste expansion: ").size(), 1u);
    EXPECT_TRUE(e.d.usage->phrase_ids().empty());
    EXPECT_TRUE(logs->starting_with("Field command").empty());
    EXPECT_TRUE(e.state.typed.empty());
  }
}

TEST(TypedTrigger, JumpsToTheFirstInsertedFieldWhenWanted) {
  for (bool auto_jump : {true, false}) {
    Expander e;
    log::ScopedCapture logs;
    ASSERT_TRUE(settings::save_settings(*e.d.app, [&](settings::AppSettings& s) { s.field_auto_jump = auto_jump; }));
    e.d.uia->set_text("BP [value] over [value]", 23, 23);  // as the paste left it
    e.feed(keys_for(".bp"));
    EXPECT_EQ(logs->count("Field command FirstOfInsert(2): ViaUiAutomation"), auto_jump ? 1u : 0u);
    using Span = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(e.d.uia->selection(), auto_jump ? Span(3, 10) : Span(23, 23));
    EXPECT_TRUE(e.d.usage->phrase_ids().empty());  // a phrase without an id is not counted
  }
}

TEST(TypedTrigger, TheProgramsOwnKeysNeverReachTheTypedText) {
  Expander e;
  {
    auto sending = hold_synthetic_input(*e.d.app, *e.d.state);
    e.feed(keys_for(".fu"));
  }
  EXPECT_TRUE(e.state.typed.empty());
  EXPECT_TRUE(e.d.pastes().empty());
}

// ---- the field session kept in step with the user's keys

struct SessionCase {
  const char* name;
  std::vector<RawInput> keys;
  std::optional<std::u32string> text;  // none: the session ended
  std::size_t caret = 0;
};

TEST(FieldSessionTracking, FollowsTypingAndEndsOnWhatItCannotFollow) {
  auto ctrl = [](std::vector<RawInput> inner) {
    return join({{RawKeyInput{vk::kLeftControl, 0, false, false}}, inner, {RawKeyInput{vk::kLeftControl, 0, true, false}}});
  };
  auto shifted = [](std::vector<RawInput> inner) {
    return join({{RawKeyInput{vk::kShift, 0, false, false}}, inner, {RawKeyInput{vk::kShift, 0, true, false}}});
  };
  const SessionCase cases[] = {
      {"typing inserts over the selection", keys_for("abc"), U"x abc y", 5},
      {"Backspace removes the selection, then a character", join({tap(vk::kBack), tap(vk::kBack)}), U"x y", 1},
      {"Delete removes the selection", tap(vk::kDelete), U"x  y", 2},
      {"a click ends it", click(), std::nullopt},
      {"Ctrl+A ends it", ctrl(tap('A')), std::nullopt},
      {"Ctrl+V ends it", ctrl(tap('V')), std::nullopt},
      {"an arrow ends it", tap(vk::kLeft), std::nullopt},
      {"Enter ends it", tap(vk::kReturn), std::nullopt},
      {"Shift+Delete ends it", shifted(tap(vk::kDelete)), std::nullopt},
      {"a bound hotkey leaves it alone", ctrl(tap('N')), U"x [a] y", 5},
      {"Escape and volume keys leave it alone", join({tap(vk::kEscape), tap(vk::kVolumeUp)}), U"x [a] y", 5},
  };
  for (const auto& k : cases) {
    Expander e;
    e.d.start_session("x [a] y", 2, 5);
    e.feed(k.keys);
    auto s = e.d.state->field_session.current();
    ASSERT_EQ(s.has_value(), k.text.has_value()) << k.name;
    if (!s) continue;
    EXPECT_EQ(s->text, *k.text) << k.name;
    EXPECT_EQ(s->caret, k.caret) << k.name;
  }
}

TEST(FieldSessionTracking, EdgesOfTheModelAndOtherProgramsKeys) {
  Expander e;
  const std::vector<RawInput> backspace = tap(vk::kBack);
  // Backspace at the start of the inserted text ends the session.
  e.d.start_session("[a]", 0, 0);
  e.feed(backspace);
  EXPECT_FALSE(e.d.state->field_session.current());

  // Injected keys right after the program's own input are its echoes.
  e.d.start_session("[a]", 3, 3);
  { auto sending = hold_synthetic_input(*e.d.app, *e.d.state); }
  e.feed({RawKeyInput{'Q', 0, false, true}});
  EXPECT_EQ(e.d.state->field_session.current()->text, U"[a]");
  e.d.clock->advance(std::chrono::milliseconds(300));
  e.feed({RawKeyInput{'Q', 0, false, true}});
  EXPECT_EQ(e.d.state->field_session.current()->text, U"[a]q");

  // AltGr (Ctrl and Alt down) types characters into the model.
  track_field_session_key(
      *e.d.app, *e.d.state, *e.host,
      [] {
        TypedExpanderState s;
        s.key_state[0x11] = s.key_state[0x12] = 0x80;
        return s;
      }(),
      'E', U'\u20AC', false, false);
  EXPECT_EQ(e.d.state->field_session.current()->text, U"[a]q\u20AC");

  // A key the user pressed while the program was typing ends it.
  track_field_session_key(*e.d.app, *e.d.state, *e.host, e.state, 'Z', U'z', false, true);
  EXPECT_FALSE(e.d.state->field_session.current());
}

// ---- the monitor thread

TEST(TypedExpanderMonitor, ExpandsTriggersTypedAnywhereAndStopsCleanly) {
  FieldApp d;
  auto host = std::make_shared<FakeHost>();
  auto controller = std::make_shared<TypedExpanderController>(host, d.state);
  log::ScopedCapture logs;
  ASSERT_TRUE(change_typed_expander_setting(*d.app, *controller, true).ok());
  ASSERT_TRUE(change_typed_expander_setting(*d.app, *controller, true).ok());  // a second start does nothing
  EXPECT_TRUE(d.input->wait_for_raw_keyboards(1));
  EXPECT_EQ(logs->starting_with("Typed text expander monitor started").size(), 1u);
  auto& flags = d.state->typed_expander;
  EXPECT_TRUE(flags.both());

  d.input->type("see .fu");
  ASSERT_TRUE(d.input->wait_for_raw_input_idle());
  EXPECT_EQ(d.pastes(), std::vector<std::string>{"follow-up visit"});
  // The echoes of the three Backspaces came back as raw input and were dropped.
  d.clock->advance(std::chrono::milliseconds(300));
  d.input->type(".fu");
  ASSERT_TRUE(d.input->wait_for_raw_input_idle());
  EXPECT_EQ(d.pastes().size(), 2u);

  d.start_session("[a]", 3, 3);
  ASSERT_TRUE(change_typed_expander_setting(*d.app, *controller, false).ok());
  EXPECT_FALSE(d.state->field_session.current());
  EXPECT_FALSE(flags.running.load());
  EXPECT_FALSE(controller->running());
  EXPECT_EQ(logs->count("Typed text expander monitor stopped."), 1u);
  EXPECT_FALSE(settings::get_settings(*d.app).experimental_typed_expander);
}

// The switch stores its one field in the store's transaction: another setter
// writing at the same time loses none of its writes, and the switch's last
// value stands.
TEST(TypedExpanderMonitor, SwitchRacingAnotherSetterLosesNoWrite) {
  FieldApp d;
  TypedExpanderController controller(std::make_shared<FakeHost>(), d.state);
  constexpr std::size_t kRounds = 100;
  auto switcher = spawn_named("expander-switch", [&] {
    for (std::size_t i = 1; i <= kRounds; ++i) {
      if (auto changed = change_typed_expander_setting(*d.app, controller, i % 2 == 1); !changed)
        ADD_FAILURE() << changed.error();
    }
  });
  auto limiter = spawn_named("history-limit", [&] {
    for (std::size_t i = 1; i <= kRounds; ++i) {
      if (auto stored = settings::save_settings(*d.app, [&](settings::AppSettings& s) { s.history_limit = i; }); !stored)
        ADD_FAILURE() << stored.error();
      const auto seen = settings::get_settings(*d.app).history_limit;
      if (seen != i) ADD_FAILURE() << "history limit " << i << " was written over with " << seen;
    }
  });
  ASSERT_TRUE(switcher.ok());
  ASSERT_TRUE(limiter.ok());
  EXPECT_TRUE(switcher->join().ok());
  EXPECT_TRUE(limiter->join().ok());
  const auto stored = settings::get_settings(*d.app);
  EXPECT_EQ(stored.history_limit, kRounds);
  EXPECT_FALSE(stored.experimental_typed_expander);  // the last round switched it off
}

TEST(TypedExpanderMonitor, StartFailures) {
  FieldApp d;
  log::ScopedCapture logs;
  auto host = std::make_shared<FakeHost>();
  TypedExpanderController controller(host, d.state);
  d.input->fail_raw_keyboard("no keyboard");
  controller.start(*d.app);
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(logs->count("typed-expander: RegisterRawInputDevices failed"), 1u);
  EXPECT_EQ(logs->count("Typed-expander monitor failed to start; not running."), 1u);

  // Without mouse input the monitor runs and expands, but no session is trusted.
  d.input->fail_raw_keyboard(std::nullopt);
  d.input->fail_raw_mouse("no mouse");
  controller.start(*d.app);
  ASSERT_TRUE(controller.running());
  EXPECT_FALSE(d.state->typed_expander.both());
  EXPECT_EQ(logs->count("typed-expander: mouse raw input unavailable; field sessions can't see clicks"), 1u);
  d.input->type(".fu");
  ASSERT_TRUE(d.input->wait_for_raw_input_idle());
  EXPECT_EQ(d.pastes().size(), 1u);
  controller.stop(*d.app);
}

}  // namespace
}  // namespace murmex::delivery
