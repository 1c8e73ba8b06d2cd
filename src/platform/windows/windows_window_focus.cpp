#include "platform/windows/windows_window_focus.h"

#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

HWND hwnd_of(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowHandle handle_of(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window)); }

}  // namespace

WindowHandle WindowsWindowFocus::foreground_window() const { return handle_of(GetForegroundWindow()); }

bool WindowsWindowFocus::window_exists(WindowHandle window) const {
  return window != 0 && IsWindow(hwnd_of(window)) != 0;
}

WindowHandle WindowsWindowFocus::focused_control(WindowHandle window) const {
  if (!window_exists(window)) return 0;
  const DWORD thread = GetWindowThreadProcessId(hwnd_of(window), nullptr);
  if (thread == 0) return 0;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread, &info)) return 0;
  return handle_of(info.hwndFocus);
}

bool WindowsWindowFocus::bring_to_foreground(WindowHandle window) {
  if (!window_exists(window)) return false;
  const HWND target = hwnd_of(window);
  const DWORD own = GetCurrentThreadId();
  const HWND front = GetForegroundWindow();
  const DWORD front_thread = front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0;
  // Joined only across threads: a thread cannot join itself.
  const bool joined = front_thread != 0 && front_thread != own && AttachThreadInput(own, front_thread, TRUE) != 0;
  if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
  BringWindowToTop(target);
  const bool granted = SetForegroundWindow(target) != 0;
  if (joined) AttachThreadInput(own, front_thread, FALSE);
  return granted && GetForegroundWindow() == target;
}

}  // namespace murmex::platform::windows
