// The low-level hooks on a thread of the test's, fed with input without the
// program's mark as the user's hands, and with the program's own.
#include "platform/windows/windows_input_hooks.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/thread.h"
#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/windows_key_synthesis.h"

namespace murmex::platform::windows {
namespace {

using namespace std::chrono_literals;
using test_support::appears_down;
using test_support::KeyListener;
using test_support::user_key;

// A thread that pumps one hook session until it is stopped, recording what
// its procedures hear; the keyboard procedure swallows 'Q'.
class HookThread {
 public:
  HookThread() {
    std::promise<Status> installed;
    auto ready = installed.get_future();
    thread_ = std::move(spawn_named("test-hooks", [this, &installed] {
                auto session = WindowsInputHooks().open_session();
                Status status = session->install_keyboard_hook([this](const KeyInput& key) {
                  std::lock_guard lock(mutex_);
                  keys_.push_back(key);
                  return key.virtual_key == 'Q' ? HookDecision::Swallow : HookDecision::Pass;
                });
                if (status)
                  status = session->install_mouse_hook([this](const MouseInput& mouse) {
                    std::lock_guard lock(mutex_);
                    if (mouse.action != MouseAction::Move) mice_.push_back(mouse);
                    mice_changed_.notify_all();
                    return HookDecision::Pass;
                  });
                session_.store(session.get());
                installed.set_value(status);
                while (!stop_.load()) {
                  if (session->pump(std::chrono::hours(1)) == InputHookSession::PumpOutcome::Quit) break;
                }
                session_.store(nullptr);
              })).value();
    auto status = ready.get();
    EXPECT_TRUE(status) << status.error();
  }
  ~HookThread() {
    stop_.store(true);
    if (auto* session = session_.load()) session->interrupt();
    EXPECT_TRUE(thread_.join());
  }
  std::vector<KeyInput> keys() {
    std::lock_guard lock(mutex_);
    return std::exchange(keys_, {});
  }
  // Waits (a hang's bound) for `count` mouse transitions and takes them.
  std::vector<MouseInput> take_mice(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(mice_changed_.wait_for(lock, 20s, [&] { return mice_.size() >= count; }));
    return std::exchange(mice_, {});
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<InputHookSession*> session_{nullptr};
  std::mutex mutex_;
  std::vector<KeyInput> keys_;
  std::vector<MouseInput> mice_;
  std::condition_variable mice_changed_;
  Thread thread_;
};

// The procedure hears each key with its codes and flags; what it swallows
// reaches neither the hooks installed before it nor the key state.
TEST(WindowsInputHooks, TheProcedureHearsKeysAndSwallowsOnItsWord) {
  test_support::DesktopInputLock desktop;
  KeyListener after;  // installed first, so it hears what the session passes on
  HookThread hooks;
  for (std::uint16_t key : {std::uint16_t{'W'}, std::uint16_t{'Q'}, std::uint16_t{VK_RIGHT}}) {
    user_key(key, true, key == VK_RIGHT);
    user_key(key, false, key == VK_RIGHT);
  }
  const auto passed = after.take(4);
  EXPECT_FALSE(appears_down('Q'));

  const auto heard = hooks.keys();
  ASSERT_EQ(heard.size(), 6U);
  EXPECT_EQ(heard[0],
            (KeyInput{'W', static_cast<std::uint16_t>(MapVirtualKeyW('W', MAPVK_VK_TO_VSC)), true, false, true}));
  EXPECT_FALSE(heard[1].down);
  EXPECT_EQ(heard[2].virtual_key, 'Q');
  EXPECT_EQ(heard[3].virtual_key, 'Q');
  EXPECT_EQ(heard[4].virtual_key, VK_RIGHT);
  EXPECT_TRUE(heard[4].extended);
  ASSERT_EQ(passed.size(), 4U);
  EXPECT_EQ(passed[0].key, 'W');
  EXPECT_EQ(passed[1].key, 'W');
  EXPECT_EQ(passed[2].key, VK_RIGHT) << "the swallowed Q never reached the hook behind";
  EXPECT_EQ(passed[3].key, VK_RIGHT);
}

// The program's own keys are heard as injected input; its letting go and
// giving back of the user's Ctrl is not heard at all, so a hotkey held with
// it stays held.
TEST(WindowsInputHooks, TheProgramsLettingGoOfTheUsersModifiersIsNotHeard) {
  test_support::DesktopInputLock desktop;
  KeyListener after;
  HookThread hooks;
  user_key(VK_LCONTROL, true);
  after.take(1);
  WindowsKeySynthesizer synthesizer;
  ASSERT_TRUE(synthesizer.with_modifiers_cleared([&] { return synthesizer.click('V'); }));
  after.take(4);
  user_key(VK_LCONTROL, false);
  after.take(1);
  const auto heard = hooks.keys();
  ASSERT_EQ(heard.size(), 4U);
  EXPECT_EQ(heard[0].virtual_key, VK_LCONTROL);
  EXPECT_TRUE(heard[0].down);
  EXPECT_EQ(heard[1].virtual_key, 'V');
  EXPECT_TRUE(heard[1].injected);
  EXPECT_EQ(heard[2].virtual_key, 'V');
  EXPECT_EQ(heard[3].virtual_key, VK_LCONTROL);
  EXPECT_FALSE(heard[3].down);
}

// Buttons, the side buttons by number and the wheel.
TEST(WindowsInputHooks, TheMouseProcedureHearsButtonsAndTheWheel) {
  test_support::DesktopInputLock desktop;
  HookThread hooks;
  auto mouse = [](DWORD flags, DWORD data = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1U);
  };
  mouse(MOUSEEVENTF_LEFTDOWN);
  mouse(MOUSEEVENTF_LEFTUP);
  mouse(MOUSEEVENTF_XDOWN, XBUTTON2);
  mouse(MOUSEEVENTF_XUP, XBUTTON2);
  mouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(-WHEEL_DELTA));
  const auto heard = hooks.take_mice(5);
  const std::vector<MouseInput> expected = {{MouseAction::Down, MouseButton::Left, 0, true},
                                            {MouseAction::Up, MouseButton::Left, 0, true},
                                            {MouseAction::Down, MouseButton::X, 2, true},
                                            {MouseAction::Up, MouseButton::X, 2, true},
                                            {MouseAction::Wheel, MouseButton::None, 0, true}};
  EXPECT_EQ(heard, expected);
}

// A waiting pump returns when interrupted from another thread, and says Quit
// when the thread is told to end its loop.
TEST(WindowsInputHooks, PumpWakesWhenInterruptedAndEndsOnQuit) {
  test_support::DesktopInputLock desktop;
  auto session = WindowsInputHooks().open_session();
  EXPECT_EQ(session->pump(0ms), InputHookSession::PumpOutcome::Idle);
  auto interrupter = spawn_named("test-interrupt", [&] { session->interrupt(); });
  ASSERT_TRUE(interrupter);
  EXPECT_EQ(session->pump(std::chrono::hours(1)), InputHookSession::PumpOutcome::Idle);
  ASSERT_TRUE(interrupter->join());
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
  EXPECT_EQ(session->pump(std::chrono::hours(1)), InputHookSession::PumpOutcome::Quit);
  MSG left;
  PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE);  // the quit left for the thread's own loop
}

}  // namespace
}  // namespace murmex::platform::windows
