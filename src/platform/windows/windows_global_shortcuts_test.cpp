// Global shortcuts under the system's hotkeys, with the user's hands played
// by input without the program's mark and a queue of the test's as the
// desktop's main thread.
#include "platform/windows/windows_global_shortcuts.h"

#include <deque>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/windows/message_window.h"
#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/testing/queued_main_thread.h"
#include "platform/windows/windows_key_synthesis.h"

namespace murmex::platform::windows {
namespace {

using namespace std::chrono_literals;
using test_support::user_key;
using ::testing::HasSubstr;

struct Fired {
  std::string hotkey;
  ShortcutState state;
  bool operator==(const Fired&) const = default;
};

// The main thread's queue: jobs run when the test takes the next event.
class MainQueue {
 public:
  PostToMain poster() { return queue_.poster(); }
  // Runs jobs until one fired a callback, waiting a hang's bound.
  std::optional<Fired> next() {
    while (fired_.empty()) {
      if (!queue_.run_next()) return std::nullopt;
    }
    Fired f = fired_.front();
    fired_.pop_front();
    return f;
  }
  bool wait_for_job() { return queue_.wait_for_job(); }
  GlobalShortcutService::Callback callback() {
    return [this](const ShellHotkey& hotkey, ShortcutState state) {
      fired_.push_back({render_shell_hotkey(hotkey), state});
    };
  }

 private:
  test_support::QueuedMainThread queue_;
  std::deque<Fired> fired_;  // main thread only
};

ShellHotkey hotkey(std::string_view text) { return std::move(parse_shell_hotkey(text)).value(); }

class WindowsGlobalShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = WindowsGlobalShortcuts::start(main_.poster());
    ASSERT_TRUE(started) << started.error();
    shortcuts_ = std::move(started).value();
  }
  void user_presses(std::initializer_list<std::uint16_t> keys) {
    for (auto key : keys) user_key(key, true);
  }
  void user_releases(std::initializer_list<std::uint16_t> keys) {
    for (auto key : keys) user_key(key, false);
  }
  test_support::DesktopInputLock desktop_;
  MainQueue main_;
  std::shared_ptr<WindowsGlobalShortcuts> shortcuts_;
};

// One press however long the key repeats, and the release when the main key
// goes up, each on the main thread.
TEST_F(WindowsGlobalShortcutsTest, FiresOnPressAndOnTheMainKeysRelease) {
  const auto f7 = hotkey("control+alt+F7");
  ASSERT_TRUE(shortcuts_->register_hotkey(f7, main_.callback()));
  EXPECT_TRUE(shortcuts_->is_registered(f7));
  user_presses({VK_LCONTROL, VK_LMENU, VK_F7, VK_F7, VK_F7});
  EXPECT_EQ(main_.next(), (Fired{"control+alt+F7", ShortcutState::Pressed}));
  user_releases({VK_F7});
  EXPECT_EQ(main_.next(), (Fired{"control+alt+F7", ShortcutState::Released}));
  user_releases({VK_LMENU, VK_LCONTROL});
}

// The program's own keys fire nothing: the next event is the user's press.
TEST_F(WindowsGlobalShortcutsTest, TheProgramsOwnKeysFireNothing) {
  const auto space = hotkey("control+Space");
  ASSERT_TRUE(shortcuts_->register_hotkey(space, main_.callback()));
  WindowsKeySynthesizer synthesizer;
  ASSERT_TRUE(synthesizer.press(keys::kControl));
  ASSERT_TRUE(synthesizer.click(VK_SPACE));
  ASSERT_TRUE(synthesizer.release(keys::kControl));
  user_presses({VK_LCONTROL, VK_SPACE});
  user_releases({VK_SPACE, VK_LCONTROL});
  EXPECT_EQ(main_.next(), (Fired{"control+Space", ShortcutState::Pressed}));
  EXPECT_EQ(main_.next(), (Fired{"control+Space", ShortcutState::Released}));
}

// A combination another program holds is refused with that reason; one
// unregistered fires no more and cannot be unregistered twice.
TEST_F(WindowsGlobalShortcutsTest, TakenAndUnregisteredShortcuts) {
  auto other = std::move(MessageWindow::start("test-other-hotkeys")).value();
  bool taken = false;
  ASSERT_TRUE(other->run([&] { taken = RegisterHotKey(other->handle(), 1, MOD_CONTROL | MOD_SHIFT, VK_F8) != 0; }));
  ASSERT_TRUE(taken);
  auto refused = shortcuts_->register_hotkey(hotkey("shift+control+F8"), main_.callback());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("taken by another program"));
  EXPECT_FALSE(shortcuts_->is_registered(hotkey("shift+control+F8")));
  ASSERT_TRUE(other->run([&] { UnregisterHotKey(other->handle(), 1); }));

  const auto f9 = hotkey("alt+F9"), f10 = hotkey("alt+F10");
  ASSERT_TRUE(shortcuts_->register_hotkey(f9, main_.callback()));
  ASSERT_TRUE(shortcuts_->register_hotkey(f10, main_.callback()));
  EXPECT_FALSE(shortcuts_->register_hotkey(f9, main_.callback()));
  ASSERT_TRUE(shortcuts_->unregister_hotkey(f9));
  EXPECT_FALSE(shortcuts_->is_registered(f9));
  EXPECT_THAT(shortcuts_->unregister_hotkey(f9).error(), HasSubstr("not registered"));
  user_presses({VK_LMENU, VK_F9});
  user_releases({VK_F9});
  user_presses({VK_F10});
  user_releases({VK_F10, VK_LMENU});
  EXPECT_EQ(main_.next(), (Fired{"alt+F10", ShortcutState::Pressed}));
}

// A press already on its way to the main thread when the shortcut is
// unregistered calls nothing.
TEST_F(WindowsGlobalShortcutsTest, AnEventOnItsWayWhenUnregisteredCallsNothing) {
  const auto f11 = hotkey("control+F11"), f12 = hotkey("control+F12");
  ASSERT_TRUE(shortcuts_->register_hotkey(f11, main_.callback()));
  ASSERT_TRUE(shortcuts_->register_hotkey(f12, main_.callback()));
  user_presses({VK_LCONTROL, VK_F11});
  ASSERT_TRUE(main_.wait_for_job());
  ASSERT_TRUE(shortcuts_->unregister_hotkey(f11));
  user_releases({VK_F11});
  user_presses({VK_F12});
  user_releases({VK_F12, VK_LCONTROL});
  EXPECT_EQ(main_.next(), (Fired{"control+F12", ShortcutState::Pressed}));
}

}  // namespace
}  // namespace murmex::platform::windows
