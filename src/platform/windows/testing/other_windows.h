// Another program's windows for the tests of focus and accessibility: each a
// top-level frame holding one edit control, made on a pumping thread of
// their own as another program's would be.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/message_window.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows::test_support {

class OtherWindows {
 public:
  OtherWindows() : thread_(std::move(MessageWindow::start("test-other-windows")).value()) {}
  ~OtherWindows() {
    (void)thread_->run([this] {
      for (auto [frame, edit] : made_) DestroyWindow(frame);
    });
  }

  // (frame, edit)
  std::pair<HWND, HWND> make(const wchar_t* title, const wchar_t* text = L"") {
    std::pair<HWND, HWND> made{};
    EXPECT_TRUE(thread_->run([&] {
      made.first = CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
      made.second = CreateWindowExW(0, L"EDIT", text, WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 200, 30, made.first,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
    }));
    EXPECT_NE(made.first, nullptr);
    EXPECT_NE(made.second, nullptr);
    made_.push_back(made);
    return made;
  }
  void focus(HWND control) {
    EXPECT_TRUE(thread_->run([&] { SetFocus(control); }));
  }
  // Brings the frame in front (its thread holds the user's last input here)
  // and focuses its edit control.
  void bring_forward(HWND frame, HWND control) {
    EXPECT_TRUE(thread_->run([&] {
      SetForegroundWindow(frame);
      SetFocus(control);
    }));
  }
  void destroy(HWND frame) {
    EXPECT_TRUE(thread_->run([&] { DestroyWindow(frame); }));
    std::erase_if(made_, [&](auto& made) { return made.first == frame; });
  }

 private:
  std::unique_ptr<MessageWindow> thread_;
  std::vector<std::pair<HWND, HWND>> made_;
};

}  // namespace murmex::platform::windows::test_support
