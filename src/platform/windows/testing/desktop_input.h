// What the tests of the desktop's input and clipboard share: one desktop,
// taken by one test at a time (test programs run side by side); a low-level
// keyboard hook that hears every key transition no hook installed after it
// swallowed; and the user's hands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/message_window.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows::test_support {

// Held by a test that types, hooks or uses the clipboard, across the test
// programs of this session: another one's keys would land in its hooks.
class DesktopInputLock {
 public:
  DesktopInputLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\MurmexDesktopInputTests")) {
    EXPECT_NE(mutex_, nullptr);
    const DWORD waited = WaitForSingleObject(mutex_, 10 * 60 * 1000);
    EXPECT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << "the desktop stayed taken";
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~DesktopInputLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  DesktopInputLock(const DesktopInputLock&) = delete;
  DesktopInputLock& operator=(const DesktopInputLock&) = delete;

 private:
  HANDLE mutex_;
  bool held_ = false;
};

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
    EXPECT_TRUE(
        thread_->run([this] { hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &hear, GetModuleHandleW(nullptr), 0); }));
    EXPECT_NE(hook_, nullptr) << system_error_text(GetLastError());
  }
  ~KeyListener() {
    (void)thread_->run([this] { UnhookWindowsHookEx(hook_); });
    listening_ = nullptr;
  }

  // Waits (a hang's bound) until `count` transitions were heard since the last take, and takes them.
  std::vector<Heard> take(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [&] { return heard_.size() >= count; }))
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
inline void user_key(std::uint16_t key, bool down, bool extended = false) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  ASSERT_EQ(SendInput(1, &input, sizeof input), 1U);
}

inline bool appears_down(std::uint16_t key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

}  // namespace murmex::platform::windows::test_support
