// The pages' menus on the system's own: tray icons beside the program's, a
// menu bar on a real window whose thread is the test's (the main thread),
// and a popup menu the system opens over a window.
#include "platform/windows/windows_page_menus.h"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/testing/image_files.h"
#include "platform/windows/testing/open_menus.h"
#include "platform/windows/testing/queued_main_thread.h"

namespace murmex::platform::windows {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A plain top-level window of the test's thread, standing in for a page's.
class PageWindow {
 public:
  explicit PageWindow(bool shown) {
    static const bool registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"MurmexTestPageWindow";
      return RegisterClassExW(&window_class) != 0;
    }();
    EXPECT_TRUE(registered);
    handle_ = CreateWindowExW(0, L"MurmexTestPageWindow", L"page", WS_OVERLAPPEDWINDOW, 40, 40, 300, 200, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(handle_, nullptr);
    if (shown) ShowWindow(handle_, SW_SHOW);
  }
  ~PageWindow() {
    if (handle_) DestroyWindow(handle_);
  }
  HWND handle() const { return handle_; }

 private:
  HWND handle_ = nullptr;
};

TrayImage dot(std::uint8_t red) { return {{}, 2, 1, {red, 0, 0, 255, red, 1, 1, 128}}; }

struct PageMenusFixture : ::testing::Test {
  void SetUp() override {
    auto started = NotifyIcons::start(main.poster());
    ASSERT_TRUE(started) << started.error();
    icons = std::move(started).value();
    menus = std::make_unique<WindowsPageMenus>(
        icons,
        [this](std::string_view label) {
          return windows.count(std::string(label)) ? windows[std::string(label)] : nullptr;
        },
        main.poster());
  }
  std::vector<UINT> commands_of(std::string_view id) { return icons->shown(*menus->tray_number(id))->commands; }

  test_support::QueuedMainThread main;
  std::shared_ptr<NotifyIcons> icons;
  std::map<std::string, HWND> windows;
  std::unique_ptr<WindowsPageMenus> menus;
};

using WindowsPageMenuBackEnd = PageMenusFixture;

TEST_F(WindowsPageMenuBackEnd, TrayIconsBesideTheProgramsOwn) {
  std::vector<std::string> picks;
  PageTrayIcon icon;
  icon.icon = dot(200);
  icon.tooltip = "Page icon";
  icon.menu = Menu{MenuEntry::plain("show", "Show", true), MenuEntry::check("mute", "Mute", true, false)};
  ASSERT_TRUE(
      menus->put_tray_icon("a", icon, [&](std::string_view id) { picks.push_back("first " + std::string(id)); }));
  ASSERT_TRUE(menus->put_tray_icon("b", PageTrayIcon{}, nullptr));
  const UINT a = *menus->tray_number("a");
  EXPECT_NE(a, WindowsTray::kIconId);
  EXPECT_NE(*menus->tray_number("b"), a);
  auto shown = icons->shown(a);
  ASSERT_TRUE(shown && shown->icon);
  EXPECT_TRUE(shown->in_area);
  EXPECT_EQ(shown->icon->rgba, dot(200).rgba);
  EXPECT_EQ(shown->tooltip, L"Page icon");
  EXPECT_THAT(shown->menu, ElementsAre("Show", "Mute [ ]"));
  EXPECT_FALSE(icons->shown(*menus->tray_number("b"))->icon);

  SendMessageW(icons->window(), WM_COMMAND, MAKEWPARAM(commands_of("a")[1], 0), 0);
  ASSERT_TRUE(main.run_next());

  // Every change hands over the whole look and the current handler.
  icon.menu->at(1).checked = true;
  icon.visible = false;
  ASSERT_TRUE(
      menus->put_tray_icon("a", icon, [&](std::string_view id) { picks.push_back("second " + std::string(id)); }));
  EXPECT_FALSE(icons->shown(a)->in_area);
  EXPECT_THAT(icons->shown(a)->menu, ElementsAre("Show", "Mute [x]"));
  SendMessageW(icons->window(), WM_COMMAND, MAKEWPARAM(commands_of("a")[0], 0), 0);
  ASSERT_TRUE(main.run_next());
  EXPECT_EQ(picks, (std::vector<std::string>{"first mute", "second show"}));

  PageTrayIcon broken;
  broken.icon = TrayImage{{}, 3, 3, {1}};
  EXPECT_THAT(menus->put_tray_icon("c", broken, nullptr).error(), HasSubstr("no pixels"));
  EXPECT_FALSE(menus->tray_number("c"));
  ASSERT_TRUE(menus->remove_tray_icon("a"));
  EXPECT_FALSE(icons->shown(a));
  EXPECT_THAT(menus->remove_tray_icon("a").error(), HasSubstr("no tray icon a"));
  EXPECT_TRUE(menus->decode_image(test_support::png_file(2, 1, dot(9).rgba)));
}

TEST_F(WindowsPageMenuBackEnd, AWindowsMenuBarIsSetAndPickedOnItsThread) {
  PageWindow window(true);
  windows["main"] = window.handle();
  std::vector<std::string> picks;
  const Menu bar = {MenuEntry::submenu("file", "File", true,
                                       {MenuEntry::plain("save", "Save", true, "Ctrl+S"), MenuEntry::separator(),
                                        MenuEntry::plain("close", "Close", false)})};
  ASSERT_TRUE(menus->set_window_menu("main", bar, [&](std::string_view id) { picks.emplace_back(id); }));
  EXPECT_EQ(GetMenu(window.handle()), nullptr) << "set before the main thread ran it";
  ASSERT_TRUE(main.run_next());
  HMENU shown = GetMenu(window.handle());
  ASSERT_NE(shown, nullptr);
  EXPECT_THAT(describe_menu(shown), ElementsAre("File", "  Save <Ctrl+S>", "  -", "  Close (disabled)"));
  const UINT save = GetMenuItemID(GetSubMenu(shown, 0), 0);
  SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(save, 0), 0);
  EXPECT_EQ(picks, std::vector<std::string>{"save"});

  // A new bar replaces the old one and its handler.
  ASSERT_TRUE(menus->set_window_menu("main", Menu{MenuEntry::plain("help", "Help", true)},
                                     [&](std::string_view id) { picks.push_back("new " + std::string(id)); }));
  ASSERT_TRUE(main.run_next());
  EXPECT_THAT(describe_menu(GetMenu(window.handle())), ElementsAre("Help"));
  SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(GetMenuItemID(GetMenu(window.handle()), 0), 0), 0);
  EXPECT_EQ(picks, (std::vector<std::string>{"save", "new help"}));

  ASSERT_TRUE(menus->set_window_menu("main", std::nullopt, nullptr));
  ASSERT_TRUE(main.run_next());
  EXPECT_EQ(GetMenu(window.handle()), nullptr);
  SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(save, 0), 0);
  EXPECT_EQ(picks.size(), 2u);

  EXPECT_THAT(menus->set_window_menu("other", bar, nullptr).error(), HasSubstr("no window is labelled other"));
  // A window closed with its bar takes the bar along.
  {
    PageWindow closing(true);
    windows["closing"] = closing.handle();
    ASSERT_TRUE(menus->set_window_menu("closing", bar, nullptr));
    ASSERT_TRUE(main.run_next());
    ASSERT_NE(GetMenu(closing.handle()), nullptr);
  }
}

TEST_F(WindowsPageMenuBackEnd, APopupOverAWindowAndItsPick) {
  test_support::DesktopInputLock desktop;
  PageWindow hidden(false);
  PageWindow window(true);
  windows["hidden"] = hidden.handle();
  windows["main"] = window.handle();
  EXPECT_THAT(menus->popup_menu("none", std::nullopt, {}, nullptr).error(), HasSubstr("no window is labelled none"));
  EXPECT_THAT(menus->popup_menu("hidden", std::nullopt, {}, nullptr).error(), HasSubstr("not shown"));

  std::vector<std::string> picks;
  const Menu menu = {MenuEntry::plain("copy", "Copy", true), MenuEntry::plain("paste", "Paste", true)};
  ASSERT_TRUE(
      menus->popup_menu("main", LogicalPosition{10, 20}, menu, [&](std::string_view id) { picks.emplace_back(id); }));
  HWND popup = test_support::wait_for_open_menu();
  ASSERT_NE(popup, nullptr) << "no menu opened";
  HMENU shown = test_support::menu_of_open(popup);
  EXPECT_THAT(describe_menu(shown), ElementsAre("Copy", "Paste"));
  RECT placed{};
  GetWindowRect(popup, &placed);
  const POINT at = popup_point(window.handle(), {10, 20});
  EXPECT_EQ(placed.left, at.x);
  EXPECT_EQ(placed.top, at.y);
  const UINT paste = GetMenuItemID(shown, 1);
  // The user leaves the menu; then a pick of it arrives as the system
  // sends it.
  test_support::dismiss_open_menu(popup);
  SendMessageW(icons->window(), WM_COMMAND, MAKEWPARAM(paste, 0), 0);
  ASSERT_TRUE(main.run_next());
  EXPECT_EQ(picks, std::vector<std::string>{"paste"});
}

}  // namespace
}  // namespace murmex::platform::windows
