// Synthetic keys as a low-level keyboard hook of the test's hears them, with
// the user's hands played by input without the program's mark.
#include "platform/windows/windows_key_synthesis.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/windows/message_window.h"
#include "platform/windows/own_input.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

using namespace std::chrono_literals;

struct Heard {
  std::uint16_t key = 0;
  std::uint16_t scan = 0;
  bool down = false;
  bool extended = false;
  bool injected = false;
  std::uintptr_t mark = 0;
};

// Hears every key transition of the desktop.
class KeyListener {
 public:
  KeyListener() {
    thread_ = std::move(MessageWindow::start("test-key-listener")).value();
    listening_ = this;
    EXPECT_TRUE(thread_->run([this] { hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &hear, GetModuleHandleW(nullptr), 0); }));
    EXPECT_NE(hook_, nullptr) << last_error_text();
  }
  ~KeyListener() {
    (void)thread_->run([this] { UnhookWindowsHookEx(hook_); });
    listening_ = nullptr;
  }

  // Waits (a hang's bound) until `count` transitions were heard since the last take, and takes them.
  std::vector<Heard> take(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, 20s, [&] { return heard_.size() >= count; }))
        << "heard " << heard_.size() << " of " << count;
    return std::exchange(heard_, {});
  }

 private:
  static LRESULT CALLBACK hear(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && listening_ != nullptr) {
      const auto* e = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
      std::lock_guard lock(listening_->mutex_);
      listening_->heard_.push_back({static_cast<std::uint16_t>(e->vkCode), static_cast<std::uint16_t>(e->scanCode),
                                    wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN, (e->flags & LLKHF_EXTENDED) != 0,
                                    (e->flags & LLKHF_INJECTED) != 0, e->dwExtraInfo});
      listening_->changed_.notify_all();
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static inline KeyListener* listening_ = nullptr;
  std::unique_ptr<MessageWindow> thread_;
  HHOOK hook_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Heard> heard_;
};

// The user's hands: input without the program's mark.
void user_key(std::uint16_t key, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &input, sizeof input), 1U);
}

bool appears_down(std::uint16_t key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

class WindowsKeySynthesisTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (std::uint16_t key : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU})
      if (appears_down(key)) user_key(key, false);
  }
  // The user presses `key` and the listener hears it.
  void user_holds(std::uint16_t key) {
    user_key(key, true);
    listener_.take(1);
  }
  KeyListener listener_;
  WindowsKeySynthesizer keys_;
};

// Text goes as packets of UTF-16 units, a line break as its own characters,
// marked as the program's own.
TEST_F(WindowsKeySynthesisTest, TypesTextAsUnicodePacketsMarkedAsItsOwn) {
  ASSERT_TRUE(keys_.type_text("a\xE2\x82\xAC\xF0\x9F\x8E\x99\r\n"));
  const std::vector<std::uint16_t> units = {'a', 0x20AC, 0xD83C, 0xDF99, '\r', '\n'};
  auto heard = listener_.take(units.size() * 2);
  ASSERT_EQ(heard.size(), units.size() * 2);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(heard[i].key, VK_PACKET);
    EXPECT_EQ(heard[i].scan, units[i / 2]);
    EXPECT_EQ(heard[i].down, i % 2 == 0);
    EXPECT_TRUE(heard[i].injected);
    EXPECT_EQ(heard[i].mark, kOwnKeyMark);
  }
}

// Keys carry the scan code and extended bit a keyboard gives them; the
// program's Ctrl is the left one.
TEST_F(WindowsKeySynthesisTest, KeysCarryTheirScanCodeAndExtendedBit) {
  struct Case {
    std::uint16_t sent;
    std::uint16_t heard;
    bool extended;
  };
  const Case cases[] = {{keys::kReturn, VK_RETURN, false}, {keys::kLeft, VK_LEFT, true},
                        {keys::kDelete, VK_DELETE, true},  {keys::letter('v'), 'V', false},
                        {keys::kControl, VK_LCONTROL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_TRUE(keys_.click(c.sent));
    auto heard = listener_.take(2);
    ASSERT_EQ(heard.size(), 2U);
    for (const auto& h : heard) {
      EXPECT_EQ(h.key, c.heard);
      EXPECT_EQ(h.scan, MapVirtualKeyW(c.heard, MAPVK_VK_TO_VSC));
      EXPECT_EQ(h.extended, c.extended);
      EXPECT_EQ(h.mark, kOwnKeyMark);
    }
    EXPECT_TRUE(heard[0].down);
    EXPECT_FALSE(heard[1].down);
  }
  ASSERT_TRUE(keys_.press(keys::kShift));
  EXPECT_TRUE(appears_down(VK_LSHIFT));
  ASSERT_TRUE(keys_.release(keys::kShift));
  EXPECT_FALSE(appears_down(VK_LSHIFT));
  listener_.take(2);
}

// The Ctrl the user holds (of a Ctrl+Space hotkey) goes up before the keys
// and down again after them, each marked so the program's hooks pass over
// it; nested clearings let go and give back once.
TEST_F(WindowsKeySynthesisTest, TheUsersModifierIsLetGoAroundTheKeysAndGivenBack) {
  user_holds(VK_LCONTROL);
  ASSERT_TRUE(keys_.with_modifiers_cleared([&] {
    EXPECT_FALSE(appears_down(VK_LCONTROL));
    return keys_.with_modifiers_cleared([&] { return keys_.click(keys::letter('v')); });
  }));
  auto heard = listener_.take(4);
  ASSERT_EQ(heard.size(), 4U);
  EXPECT_EQ(heard[0].key, VK_LCONTROL);
  EXPECT_FALSE(heard[0].down);
  EXPECT_EQ(heard[0].mark, kOwnHeldModifierMark);
  EXPECT_EQ(heard[1].key, 'V');
  EXPECT_EQ(heard[2].key, 'V');
  EXPECT_EQ(heard[3].key, VK_LCONTROL);
  EXPECT_TRUE(heard[3].down);
  EXPECT_EQ(heard[3].mark, kOwnHeldModifierMark);
  EXPECT_TRUE(appears_down(VK_LCONTROL));

  // Text lets go by itself.
  ASSERT_TRUE(keys_.type_text("x"));
  heard = listener_.take(4);
  ASSERT_EQ(heard.size(), 4U);
  EXPECT_EQ(heard[0].key, VK_LCONTROL);
  EXPECT_EQ(heard[1].key, VK_PACKET);
  EXPECT_EQ(heard[3].key, VK_LCONTROL);
  EXPECT_TRUE(appears_down(VK_LCONTROL));
}

// What the user does meanwhile counts: a modifier let go is not given back,
// one pressed meanwhile goes up before the next key and is given back.
TEST_F(WindowsKeySynthesisTest, TheUsersMovesMeanwhileDecideWhatIsGivenBack) {
  user_holds(VK_LSHIFT);
  ASSERT_TRUE(keys_.with_modifiers_cleared([&] {
    user_key(VK_LSHIFT, false);
    user_key(VK_LMENU, true);
    listener_.take(3);  // our release of Shift, then the user's two moves
    auto clicked = keys_.click('A');
    EXPECT_FALSE(appears_down(VK_LMENU)) << "the user's Alt must be up for the key";
    return clicked;
  }));
  EXPECT_FALSE(appears_down(VK_LSHIFT));
  EXPECT_TRUE(appears_down(VK_LMENU));
  user_key(VK_LMENU, false);
  EXPECT_FALSE(appears_down(VK_LMENU));
}

}  // namespace
}  // namespace murmex::platform::windows
