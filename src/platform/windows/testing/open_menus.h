// The menus the system opens for this process, as the user sees them: the
// window a tracked menu is drawn in, what it shows, and the Escape that
// closes it. Tests that open menus take the desktop (desktop_input.h)
// first: a menu of another test program would be in the way.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/win32_api.h"
#include "platform/windows/windows_menus.h"

namespace murmex::platform::windows::test_support {

// The menu window of this process on show, waited for a hang's bound; null
// when none opened.
inline HWND wait_for_open_menu() {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    for (HWND popup = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); popup;
         popup = FindWindowExW(nullptr, popup, L"#32768", nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(popup, &process);
      if (process == GetCurrentProcessId() && IsWindowVisible(popup)) return popup;
    }
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

inline HMENU menu_of_open(HWND popup) {
  constexpr UINT kMenuOfPopup = 0x01E1;  // MN_GETHMENU
  return reinterpret_cast<HMENU>(SendMessageW(popup, kMenuOfPopup, 0, 0));
}

// Closes the open menu as the user's Escape would, and waits until it is
// gone.
inline void dismiss_open_menu(HWND popup) {
  using namespace std::chrono_literals;
  PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (IsWindowVisible(popup) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
}

}  // namespace murmex::platform::windows::test_support
