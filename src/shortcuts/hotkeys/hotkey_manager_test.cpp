// The hook listener and the hotkey manager over the simulated keyboard: what
// is swallowed, what fires, and how each ends.
#include "shortcuts/hotkeys/hotkey_manager.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "common/thread.h"
#include "platform/global_shortcuts.h"
#include "platform/sim/sim_input.h"

namespace murmex::shortcuts::hotkeys {
namespace {

namespace vk = platform::sim::vk;
using M = Modifiers;

Hotkey parse(std::string_view text) { return parse_hotkey(text).value(); }
const HotkeyHandler ignore = [](const HotkeyEvent&) {};

// A manager over a simulated keyboard, collecting the events its handlers get.
class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = HotkeyManager::create(input);
    ASSERT_TRUE(created.ok()) << created.error().display();
    manager = std::move(created).value();
  }

  // A handler that collects; the dispatcher stays inside it while a test holds it.
  HotkeyHandler collect() {
    return [this](const HotkeyEvent& event) {
      std::unique_lock lock(mutex);
      ++deliveries;
      changed.notify_all();
      changed.wait(lock, [&] { return !hold_dispatcher; });
      seen.push_back(event);
      changed.notify_all();
    };
  }
  HotkeyId add(std::string_view text) { return manager->register_hotkey(parse(text), collect()).value(); }

  // Everything the handlers got, once they got at least `n` in all.
  std::vector<HotkeyEvent> events_after(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    return seen;
  }
  void hold(bool on) {
    std::lock_guard lock(mutex);
    hold_dispatcher = on;
    changed.notify_all();
  }
  bool wait_for_deliveries(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return deliveries >= n; });
  }

  platform::sim::SimInput input;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t deliveries = 0;
  bool hold_dispatcher = false;
  std::vector<HotkeyEvent> seen;
  std::unique_ptr<HotkeyManager> manager;
};

constexpr HotkeyState P = HotkeyState::Pressed;
constexpr HotkeyState R = HotkeyState::Released;

TEST_F(ManagerFixture, AHeldHotkeyFiresOnceAndItsKeysNeverReachTheApplication) {
  const HotkeyId id = add("Ctrl+Space");
  input.press(vk::kLeftControl);
  input.press(vk::kSpace);
  input.press(vk::kSpace);  // auto-repeat
  input.press(vk::kSpace);
  input.release(vk::kSpace);
  input.release(vk::kLeftControl);
  EXPECT_EQ(events_after(2), (std::vector<HotkeyEvent>{{id, P}, {id, R}}));
  // Press, repeats and release of the key are swallowed; the modifier is not.
  const std::vector<platform::KeyInput> app = input.app_keys();
  ASSERT_EQ(app.size(), 2u);
  EXPECT_EQ(app[0].virtual_key, vk::kLeftControl);
  EXPECT_EQ(app[1].virtual_key, vk::kLeftControl);
}

// The hook decides at once; the dispatcher matches later. A hotkey registered
// in between must not fire for keys the application already received.
TEST_F(ManagerFixture, AHotkeyRegisteredWhileItsKeysWaitForTheDispatcherDoesNotFireForThem) {
  const HotkeyId a = add("Ctrl+A");
  const HotkeyId b = add("Ctrl+B");
  hold(true);
  input.press(vk::kLeftControl);
  input.tap(vk::letter('a'));
  ASSERT_TRUE(wait_for_deliveries(1));
  input.tap(vk::kSpace);  // not a hotkey yet: the application gets it
  const HotkeyId space = add("Ctrl+Space");
  input.tap(vk::letter('b'));
  hold(false);
  input.release(vk::kLeftControl);
  EXPECT_EQ(events_after(4), (std::vector<HotkeyEvent>{{a, P}, {a, R}, {b, P}, {b, R}}));
  std::size_t spaces = 0;
  for (const auto& key : input.app_keys()) spaces += key.virtual_key == vk::kSpace;
  EXPECT_EQ(spaces, 2u);
  // Its own keys, pressed after, are its own.
  input.press(vk::kLeftControl);
  input.tap(vk::kSpace);
  input.release(vk::kLeftControl);
  EXPECT_EQ(events_after(6).back(), (HotkeyEvent{space, R}));
}

TEST_F(ManagerFixture, ReleasingTheModifierFirstEndsTheHotkeyAndLetsTheKeyReleaseThrough) {
  const HotkeyId id = add("Ctrl+Space");
  input.press(vk::kRightControl);
  input.press(vk::kSpace);
  input.release(vk::kRightControl);
  input.release(vk::kSpace);
  EXPECT_EQ(events_after(2), (std::vector<HotkeyEvent>{{id, P}, {id, R}}));
  const auto app = input.app_keys();
  ASSERT_EQ(app.size(), 3u);
  EXPECT_EQ(app[2].virtual_key, vk::kSpace);
  EXPECT_FALSE(app[2].down);
}

TEST_F(ManagerFixture, SidedModifiersFireOnlyOnTheirSide) {
  const HotkeyId left = add("CtrlLeft+A");
  const HotkeyId either = add("Ctrl+A");
  const HotkeyId marker = add("F9");
  // Right Ctrl: only the family hotkey. An extra Shift: neither, and the key
  // reaches the application.
  input.press(vk::kRightControl);
  input.tap(vk::letter('a'));
  input.release(vk::kRightControl);
  input.press(vk::kLeftControl);
  input.press(vk::kLeftShift);
  input.tap(vk::letter('a'));
  input.release(vk::kLeftShift);
  input.tap(vk::letter('a'));  // left Ctrl alone: both fire
  input.release(vk::kLeftControl);
  input.tap(vk::kF1 + 8);
  auto events = events_after(8);
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ((std::vector<HotkeyEvent>(events.begin(), events.begin() + 2)),
            (std::vector<HotkeyEvent>{{either, P}, {either, R}}));
  std::vector<HotkeyEvent> both(events.begin() + 2, events.begin() + 6);
  std::sort(both.begin(), both.end(), [](auto& a, auto& b) { return std::tie(a.state, a.id) < std::tie(b.state, b.id); });
  EXPECT_EQ(both, (std::vector<HotkeyEvent>{{left, P}, {either, P}, {left, R}, {either, R}}));
  EXPECT_EQ(events[6], (HotkeyEvent{marker, P}));
  int a_seen = 0;
  for (const auto& k : input.app_keys()) a_seen += k.virtual_key == vk::letter('a');
  EXPECT_EQ(a_seen, 2);  // the Ctrl+Shift+A press and release
}

TEST_F(ManagerFixture, AModifierOnlyHotkeyFiresOnItsLastModifierAndEndsOnAnyRelease) {
  const HotkeyId id = add("Ctrl+Shift");
  input.press(vk::kLeftControl);
  input.press(vk::kLeftShift);
  input.release(vk::kLeftControl);
  input.release(vk::kLeftShift);
  EXPECT_EQ(events_after(2), (std::vector<HotkeyEvent>{{id, P}, {id, R}}));
  // The Shift press completed the hotkey and was swallowed; the Ctrl press was not.
  const auto app = input.app_keys();
  ASSERT_FALSE(app.empty());
  EXPECT_EQ(app[0].virtual_key, vk::kLeftControl);
  EXPECT_TRUE(app[0].down);
  for (const auto& k : app) EXPECT_FALSE(k.virtual_key == vk::kLeftShift && k.down);
}

TEST_F(ManagerFixture, MouseButtonsFireWithAModifierAndStillReachTheApplication) {
  const HotkeyId id = add("Ctrl+MouseLeft");
  const HotkeyId middle = add("MouseMiddle");
  input.click(platform::MouseButton::Left);  // no modifier: no event at all
  input.press(vk::kLeftControl);
  input.click(platform::MouseButton::Left);
  input.release(vk::kLeftControl);
  input.click(platform::MouseButton::Middle);
  EXPECT_EQ(events_after(4), (std::vector<HotkeyEvent>{{id, P}, {id, R}, {middle, P}, {middle, R}}));
  EXPECT_EQ(input.app_mouse().size(), 6u);
}

TEST_F(ManagerFixture, UnregisteringAHeldHotkeyReleasesIt) {
  const HotkeyId id = add("F9");
  input.press(vk::kF1 + 8);
  ASSERT_EQ(events_after(1).size(), 1u);
  ASSERT_TRUE(manager->unregister_hotkey(id).ok());
  EXPECT_EQ(events_after(2), (std::vector<HotkeyEvent>{{id, P}, {id, R}}));
  // Gone from the blocking table too: the key now reaches the application.
  input.release(vk::kF1 + 8);
  EXPECT_EQ(input.app_keys().size(), 1u);
  EXPECT_EQ(manager->unregister_hotkey(id).error().display(), "Hotkey with id HotkeyId(0) not found");
}

// The dispatcher holds no lock while it calls a handler: one that rebinds
// from inside its call (takes its own hotkey away, puts another in its place)
// neither deadlocks nor loses the order of its events.
TEST_F(ManagerFixture, AHandlerThatRebindsFromInsideItsCallKeepsTheOrderOfItsEvents) {
  std::optional<HotkeyId> moved_to;
  const HotkeyId f9 = add("F9");
  // Rebinds first, then passes the press on, as an action that moves its
  // own key would: the Released the unregistration causes comes after it.
  HotkeyHandler rebind = [&, inner = collect()](const HotkeyEvent& event) {
    if (event.state == HotkeyState::Pressed && !moved_to) {
      EXPECT_TRUE(manager->unregister_hotkey(event.id).ok());
      moved_to = manager->register_hotkey(parse("F10"), collect()).value();
    }
    inner(event);
  };
  const HotkeyId f8 = manager->register_hotkey(parse("F8"), rebind).value();
  input.press(vk::kF1 + 7);
  ASSERT_EQ(events_after(2), (std::vector<HotkeyEvent>{{f8, P}, {f8, R}}));
  input.release(vk::kF1 + 7);  // no longer a hotkey: nothing more of F8
  input.tap(vk::kF1 + 9);
  input.tap(vk::kF1 + 8);
  ASSERT_TRUE(moved_to);
  EXPECT_EQ(events_after(6),
            (std::vector<HotkeyEvent>{{f8, P}, {f8, R}, {*moved_to, P}, {*moved_to, R}, {f9, P}, {f9, R}}));
}

// A key on its way to the dispatcher when its hotkey goes: the hotkey fires
// nothing for it, and one held is released exactly once, after its press,
// without the unregistering thread waiting for the busy dispatcher.
TEST_F(ManagerFixture, UnregisteringWhileItsKeysAreInFlightReleasesOnceAndFiresNothingMore) {
  const HotkeyId held = add("F9");
  const HotkeyId queued = add("F10");
  hold(true);
  input.press(vk::kF1 + 8);
  ASSERT_TRUE(wait_for_deliveries(1));  // the dispatcher is inside held's Pressed
  input.release(vk::kF1 + 8);           // both wait for the dispatcher
  input.tap(vk::kF1 + 9);
  ASSERT_TRUE(manager->unregister_hotkey(held).ok());
  ASSERT_TRUE(manager->unregister_hotkey(queued).ok());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(deliveries, 1u);  // the unregistrations called no handler meanwhile
  }
  hold(false);
  const HotkeyId later = add("F11");  // a marker: everything before it has been matched
  input.tap(vk::kF1 + 10);
  EXPECT_EQ(events_after(4), (std::vector<HotkeyEvent>{{held, P}, {held, R}, {later, P}, {later, R}}));
}

// Two threads cause events at once (the hook's keys, and unregistrations of
// held hotkeys): each hotkey's handler still sees a strict Pressed, Released
// alternation, never two calls at the same time.
TEST_F(ManagerFixture, EventsFromTheHookAndFromUnregistrationsAreCalledOneAtATimeInOrder) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::mutex order_mutex;
  std::map<std::uint32_t, std::vector<HotkeyState>> order;
  HotkeyHandler check = [&](const HotkeyEvent& event) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    {
      std::lock_guard lock(order_mutex);
      order[event.id.value].push_back(event.state);
    }
    inside.fetch_sub(1);
  };
  std::atomic<bool> done{false};
  auto rebinder = spawn_named("test-rebinder", [&] {
    while (!done.load()) {
      auto id = manager->register_hotkey(parse("F9"), check);
      if (id.ok()) (void)manager->unregister_hotkey(*id);
    }
  });
  ASSERT_TRUE(rebinder.ok());
  for (int i = 0; i < 300; ++i) input.tap(vk::kF1 + 8);
  done = true;
  ASSERT_TRUE(rebinder->join().ok());
  // Calls are made in the order of their causes: once a later hotkey's are
  // in, every earlier one is.
  const HotkeyId marker = add("F11");
  input.tap(vk::kF1 + 10);
  ASSERT_EQ(events_after(2), (std::vector<HotkeyEvent>{{marker, P}, {marker, R}}));
  EXPECT_FALSE(overlapped.load());
  std::lock_guard lock(order_mutex);
  for (const auto& [id, states] : order) {
    ASSERT_EQ(states.size() % 2, 0u) << "hotkey " << id;
    for (std::size_t i = 0; i < states.size(); ++i) {
      EXPECT_EQ(states[i], i % 2 == 0 ? P : R) << "hotkey " << id << ", call " << i;
    }
  }
}

TEST_F(ManagerFixture, RegistrationRefusesAnEqualHotkeyNamingTheHolder) {
  ASSERT_TRUE(manager->register_hotkey(parse("Ctrl+Space"), collect()).ok());
  EXPECT_EQ(manager->register_hotkey(parse("control + space"), collect()).error().display(),
            "Hotkey already registered: Ctrl+Space (id: HotkeyId(0))");
  EXPECT_TRUE(manager->register_hotkey(parse("CtrlLeft+Space"), collect()).ok());
}

TEST(KeyboardListener, ARefusedHookIsAnErrorAndLeavesNoHookBehind) {
  platform::sim::SimInput input;
  input.fail_keyboard_hook("access denied");
  auto refused = KeyboardListener::create(input);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "Platform error: Failed to install keyboard hook: access denied");
  input.fail_keyboard_hook(std::nullopt);
  input.fail_mouse_hook("no mouse");
  auto half = KeyboardListener::create(input);
  ASSERT_FALSE(half.ok());
  EXPECT_EQ(half.error().display(), "Platform error: Failed to install mouse hook: no mouse");
  EXPECT_EQ(input.keyboard_hooks(), 0u);
}

TEST(KeyboardListener, WithoutABlockingTableItSwallowsNothingAndStopEndsItsStream) {
  platform::sim::SimInput input;
  auto listener = KeyboardListener::create(input).value();
  input.press(vk::kLeftControl);
  input.tap(vk::kReturn);
  input.key(platform::KeyInput{vk::kReturn, 0, true, true, true});  // the keypad Enter, injected
  EXPECT_EQ(listener->recv(), (KeyEvent{M{M::CTRL_LEFT}, std::nullopt, true, M{M::CTRL_LEFT}}));
  EXPECT_EQ(listener->recv(), (KeyEvent{M{M::CTRL_LEFT}, Key::Return, true, std::nullopt}));
  EXPECT_EQ(listener->recv(), (KeyEvent{M{M::CTRL_LEFT}, Key::Return, false, std::nullopt}));
  EXPECT_EQ(listener->recv(), (KeyEvent{M{M::CTRL_LEFT}, Key::KeypadEnter, true, std::nullopt}));
  EXPECT_EQ(input.app_keys().size(), 4u);
  listener->stop();
  EXPECT_EQ(listener->recv(), std::nullopt);
  EXPECT_EQ(input.keyboard_hooks(), 0u);
}

// Hooks over the simulated ones that keep what the listener last told its
// session the hook swallows (told on the hook thread).
class ToldHooks final : public platform::InputHooks {
 public:
  explicit ToldHooks(platform::InputHooks& inner) : inner_(inner) {}
  std::unique_ptr<platform::InputHookSession> open_session() override {
    return std::make_unique<Session>(inner_.open_session(), *this);
  }
  // The last list told, once it is `expected` (or 10 s passed).
  std::vector<platform::SwallowedKey> told(const std::vector<platform::SwallowedKey>& expected) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return told_ == expected; });
    return told_;
  }

 private:
  class Session final : public platform::InputHookSession {
   public:
    Session(std::unique_ptr<platform::InputHookSession> inner, ToldHooks& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    Status install_keyboard_hook(platform::KeyHookProc proc) override {
      return inner_->install_keyboard_hook(std::move(proc));
    }
    Status install_mouse_hook(platform::MouseHookProc proc) override {
      return inner_->install_mouse_hook(std::move(proc));
    }
    Status set_swallowed_keys(const std::vector<platform::SwallowedKey>& keys) override {
      std::lock_guard lock(owner_.mutex_);
      owner_.told_ = keys;
      owner_.changed_.notify_all();
      return {};
    }
    PumpOutcome pump(Clock::Duration max_wait) override { return inner_->pump(max_wait); }
    void interrupt() override { inner_->interrupt(); }

   private:
    std::unique_ptr<platform::InputHookSession> inner_;
    ToldHooks& owner_;
  };

  platform::InputHooks& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<platform::SwallowedKey> told_;
};

// A system that can only hold keys back in advance learns from the hook which
// combinations it swallows: the keyed hotkeys' main keys with their modifier
// families, each once, kept up to date as hotkeys come and go.
TEST(HotkeyManagerSwallowedKeys, TheHooksAreToldTheCombinationsOfTheKeyedHotkeys) {
  platform::sim::SimInput input;
  ToldHooks hooks(input);
  auto manager = HotkeyManager::create(hooks).value();
  constexpr std::uint8_t ctrl = platform::kShortcutControl, shift = platform::kShortcutShift,
                         alt = platform::kShortcutAlt, super = platform::kShortcutSuper;
  using Keys = std::vector<platform::SwallowedKey>;
  const HotkeyId review = manager->register_hotkey(parse("Ctrl+Shift+E"), ignore).value();
  EXPECT_EQ(hooks.told({{'E', false, ctrl | shift}}), (Keys{{'E', false, ctrl | shift}}));

  // Neither a modifier-only hotkey, a mouse button nor Fn (never seen held)
  // is a key combination; a one-sided modifier is its family; Enter on the
  // keypad has the extended bit; a key with two virtual keys gives both.
  for (const char* text : {"Ctrl+Space", "CtrlLeft+Space", "Ctrl+Shift", "MouseMiddle", "Fn+F5", "Cmd+KeypadEnter",
                           "AltRight+`", "F9"}) {
    ASSERT_TRUE(manager->register_hotkey(parse(text), ignore).ok()) << text;
  }
  const Keys all = {{0x0D, true, super}, {0x20, false, ctrl}, {'E', false, ctrl | shift},
                    {0x78, false, 0},    {0xC0, false, alt},  {0xDF, false, alt}};
  EXPECT_EQ(hooks.told(all), all);

  ASSERT_TRUE(manager->unregister_hotkey(review).ok());
  const Keys rest = {{0x0D, true, super}, {0x20, false, ctrl}, {0x78, false, 0}, {0xC0, false, alt},
                     {0xDF, false, alt}};
  EXPECT_EQ(hooks.told(rest), rest);
}

TEST(HotkeyManagerLifetime, DroppingTheManagerWhileAKeyIsHeldRemovesTheHooks) {
  platform::sim::SimInput input;
  auto manager = HotkeyManager::create(input).value();
  ASSERT_TRUE(manager->register_hotkey(parse("F9"), ignore).ok());
  input.press(vk::kF1 + 8);
  manager.reset();
  EXPECT_EQ(input.keyboard_hooks(), 0u);
  input.release(vk::kF1 + 8);
  EXPECT_EQ(input.app_keys().size(), 1u);  // nothing swallows any more
}

}  // namespace
}  // namespace murmex::shortcuts::hotkeys
