// Window focus on the system's own windows: top-level windows with an edit
// control, made by the test on a pumping thread of its own as another
// program's would be.
#include "platform/windows/windows_window_focus.h"

#include <gtest/gtest.h>

#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/testing/other_windows.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

using test_support::OtherWindows;

WindowHandle handle(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window)); }

TEST(WindowsWindowFocusTest, BringsWindowsForwardAndReadsTheirFocus) {
  test_support::DesktopInputLock desktop;
  WindowsWindowFocus focus;
  OtherWindows other;
  auto [first, first_edit] = other.make(L"first");
  auto [second, second_edit] = other.make(L"second");

  for (HWND front : {first, second, first}) {
    EXPECT_TRUE(focus.bring_to_foreground(handle(front)));
    EXPECT_EQ(focus.foreground_window(), handle(front));
  }
  other.focus(first_edit);
  EXPECT_EQ(focus.focused_control(handle(first)), handle(first_edit));

  EXPECT_TRUE(focus.window_exists(handle(second)));
  other.destroy(second);
  EXPECT_FALSE(focus.window_exists(handle(second)));
  EXPECT_EQ(focus.focused_control(handle(second)), 0U);
  EXPECT_FALSE(focus.bring_to_foreground(handle(second)));
  EXPECT_FALSE(focus.window_exists(0));
}

}  // namespace
}  // namespace murmex::platform::windows
