// The message boxes on the main thread, answered by a "user" that clicks the
// box's buttons from inside the box's own message loop.
#include "platform/windows/win32_desktop.h"

#include <gtest/gtest.h>

#include "common/thread.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

// Queued for the main thread, whose loop the open box runs: finds the box
// by its title, checks its text and presses `button`; until the box is
// there it queues itself again.
void press_when_shown(const std::shared_ptr<MainThread>& main, std::wstring title, int button, bool& found_text) {
  (void)main->post([main, title = std::move(title), button, &found_text] {
    HWND box = FindWindowW(L"#32770", title.c_str());
    if (box == nullptr) return press_when_shown(main, title, button, found_text);
    EnumChildWindows(
        box,
        [](HWND child, LPARAM found) -> BOOL {
          wchar_t shown[256] = {};
          GetWindowTextW(child, shown, 256);
          if (std::wstring_view(shown) == L"Dieses Modell löschen?") *reinterpret_cast<bool*>(found) = true;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found_text));
    PostMessageW(box, WM_COMMAND, button, 0);
  });
}

TEST(WindowsMessageBoxes, TheBoxIsShownOnTheMainThreadAndAnsweredByItsButtons) {
  auto made = MainThread::create();
  ASSERT_TRUE(made) << made.error();
  auto main = std::move(made).value();
  Win32MessageBoxes boxes(main);
  MessageBoxRecord box;
  box.message = "Dieses Modell löschen?";
  box.kind = MessageKind::Warning;
  struct Case {
    const char* title;
    int button;
    bool confirmed;
  };
  for (const Case& c : {Case{"Löschen (OK)", IDOK, true}, Case{"Löschen (Abbrechen)", IDCANCEL, false}}) {
    SCOPED_TRACE(c.title);
    box.title = c.title;
    bool found_text = false;
    // On the main thread itself: the box runs at once.
    press_when_shown(main, to_wide(c.title), c.button, found_text);
    auto answer = boxes.confirm(box);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.confirmed);
    EXPECT_TRUE(found_text);
  }

  // From another thread: carried to the main thread's loop and waited for.
  box.title = "Hinweis";
  bool found_text = false;
  Status shown = Error{"not shown"};
  auto worker = spawn_named("test-asker", [&] {
    press_when_shown(main, L"Hinweis", IDOK, found_text);
    shown = boxes.show(box);
    main->request_exit(0);
  });
  ASSERT_TRUE(worker);
  EXPECT_EQ(main->run(), 0);
  ASSERT_TRUE(worker->join());
  EXPECT_TRUE(shown) << shown.error();
  EXPECT_TRUE(found_text);
  // Once the loop has ended, no box is shown and waited for in vain.
  auto late = spawn_named("test-late-asker", [&] { shown = boxes.show(box); });
  ASSERT_TRUE(late);
  ASSERT_TRUE(late->join());
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace murmex::platform::windows
