// The simulated keyboard: hooks see transitions newest first on their own
// threads and may swallow them; global shortcuts take what passes; the focused
// application gets the rest; synthetic input comes back flagged.
#include "platform/sim/sim_input.h"

#include <atomic>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/thread.h"

namespace murmex::platform::sim {
namespace {

using namespace std::chrono_literals;

// A thread with a keyboard (or mouse) hook, pumping until stopped.
class HookThread {
 public:
  HookThread(SimInput& input, KeyHookProc proc, bool pump = true, MouseHookProc mouse = {}) {
    auto [ready_tx, ready_rx] = oneshot<bool>();
    thread_ = spawn_named("test-hook", [this, &input, proc = std::move(proc), mouse = std::move(mouse), pump,
                                        ready_tx = std::move(ready_tx)]() mutable {
      auto session = input.open_session();
      {
        std::lock_guard lock(mutex_);
        session_ = session.get();
      }
      ready_tx.send(proc ? session->install_keyboard_hook(proc).ok() : session->install_mouse_hook(mouse).ok());
      while (!stop_) {
        if (pump) {
          session->pump(50ms);
        } else {
          std::unique_lock lock(mutex_);
          hung_.wait(lock, [&] { return stop_.load(); });
        }
      }
      std::lock_guard lock(mutex_);
      session_ = nullptr;
    }).value();
    installed_ = ready_rx.recv().value_or(false);
  }
  ~HookThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      if (session_) session_->interrupt();
    }
    hung_.notify_all();
    (void)thread_.join();
  }
  bool installed() const { return installed_; }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable hung_;
  InputHookSession* session_ = nullptr;
  bool installed_ = false;
  Thread thread_;
};

TEST(SimInput, HooksDecideNewestFirstAndASwallowStopsTheTransition) {
  SimInput input;
  std::vector<std::string> seen;
  std::mutex seen_mutex;
  auto log = [&](std::string who) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(std::move(who));
  };
  HookThread older(input, [&](const KeyInput&) { log("older"); return HookDecision::Pass; });
  HookThread newer(input, [&](const KeyInput& k) {
    log("newer");
    return k.virtual_key == vk::kSpace ? HookDecision::Swallow : HookDecision::Pass;
  });
  ASSERT_TRUE(older.installed() && newer.installed());
  EXPECT_EQ(input.keyboard_hooks(), 2u);

  input.press(vk::letter('a'));
  input.press(vk::kSpace);
  EXPECT_EQ(seen, (std::vector<std::string>{"newer", "older", "newer"}));
  ASSERT_EQ(input.app_keys().size(), 1u);
  EXPECT_EQ(input.app_keys()[0], (KeyInput{vk::letter('a'), 0, true, false, false}));

  // Synthetic input comes back through the hooks with its flag.
  input.inject(KeyInput{vk::letter('b'), 0, true, false, false});
  ASSERT_EQ(input.app_keys().size(), 2u);
  EXPECT_TRUE(input.app_keys()[1].injected);
}

TEST(SimInput, FailedInstallationIsReportedAndAHungHookIsPassedOver) {
  SimInput input;
  input.fail_keyboard_hook("access denied");
  HookThread refused(input, [](const KeyInput&) { return HookDecision::Swallow; });
  EXPECT_FALSE(refused.installed());
  input.fail_keyboard_hook(std::nullopt);

  input.set_hook_timeout(20ms);
  HookThread hung(input, [](const KeyInput&) { return HookDecision::Swallow; }, /*pump=*/false);
  ASSERT_TRUE(hung.installed());
  input.tap(vk::letter('q'));
  EXPECT_EQ(input.app_keys().size(), 2u);  // press and release reached the application
}

TEST(SimInput, GlobalShortcutFiresOnExactModifiersOnceAndTakesItsKeys) {
  SimInput input;
  auto hotkey = parse_shell_hotkey("ctrl+space");
  ASSERT_TRUE(hotkey.ok());
  std::vector<ShortcutState> states;
  ASSERT_TRUE(input.register_hotkey(*hotkey, [&](const ShellHotkey& h, ShortcutState s) {
    EXPECT_EQ(h, *hotkey);
    states.push_back(s);
  }).ok());
  EXPECT_TRUE(input.is_registered(*hotkey));
  EXPECT_FALSE(input.register_hotkey(*hotkey, {}).ok());

  input.press(vk::kLeftControl);
  input.press(vk::kSpace);
  input.press(vk::kSpace);  // auto-repeat
  input.release(vk::kSpace);
  input.release(vk::kLeftControl);
  EXPECT_EQ(states, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
  EXPECT_EQ(input.app_keys().size(), 2u);  // only the Ctrl transitions

  // An extra modifier is another combination: it reaches the application.
  input.clear_app_input();
  input.press(vk::kLeftControl);
  input.press(vk::kLeftShift);
  input.tap(vk::kSpace);
  EXPECT_EQ(states.size(), 2u);
  EXPECT_EQ(input.app_keys().size(), 4u);
  input.release(vk::kLeftShift);
  input.release(vk::kLeftControl);

  ASSERT_TRUE(input.unregister_hotkey(*hotkey).ok());
  EXPECT_FALSE(input.unregister_hotkey(*hotkey).ok());
  EXPECT_TRUE(input.registered_hotkeys().empty());
  input.fail_shortcut_registration("taken by another program");
  EXPECT_EQ(input.register_hotkey(*hotkey, {}).error(), "taken by another program");
}

TEST(SimInput, InputMadeInsideACallbackIsHandledAfterTheCurrentTransition) {
  SimInput input;
  auto f1 = parse_shell_hotkey("F1");
  ASSERT_TRUE(f1.ok());
  ASSERT_TRUE(input.register_hotkey(*f1, [&](const ShellHotkey&, ShortcutState s) {
    if (s == ShortcutState::Pressed) input.inject(KeyInput{vk::letter('x'), 0, true, false, false});
  }).ok());
  input.press(vk::kF1);
  ASSERT_EQ(input.app_keys().size(), 1u);
  EXPECT_EQ(input.app_keys()[0].virtual_key, vk::letter('x'));
}

TEST(SimInput, MouseTransitionsPassTheMouseHooksToTheApplication) {
  SimInput input;
  std::atomic<int> hooked{0};
  HookThread hook(input, {}, true, [&](const MouseInput&) {
    ++hooked;
    return HookDecision::Pass;
  });
  ASSERT_TRUE(hook.installed());
  input.click(MouseButton::X, 2);
  EXPECT_EQ(hooked, 2);
  ASSERT_EQ(input.app_mouse().size(), 2u);
  EXPECT_EQ(input.app_mouse()[0], (MouseInput{MouseAction::Down, MouseButton::X, 2, false}));
}

}  // namespace
}  // namespace murmex::platform::sim
