// The notification-area icons on the system's shell (wine's, under Xvfb):
// icons added, changed, hidden and added again after Explorer restarts, and
// menu picks reaching the main thread as entry ids. The main thread is a
// queue the test runs itself.
#include "platform/windows/windows_tray.h"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include "common/testing/test_files.h"
#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/testing/image_files.h"
#include "platform/windows/testing/open_menus.h"
#include "platform/windows/testing/queued_main_thread.h"
#include "platform/windows/windows_shell.h"

namespace murmex::platform::windows {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TrayImage pattern_image(std::uint8_t seed) {
  TrayImage image{{}, 16, 16, {}};
  for (int i = 0; i < 16 * 16; ++i)
    image.rgba.insert(image.rgba.end(),
                      {static_cast<std::uint8_t>(seed + i), static_cast<std::uint8_t>(i),
                       static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i % 2 ? 255 : 96)});
  return image;
}

// Asks the shell itself whether it holds icon `id` of `window`: an update
// succeeds only for an icon it has.
bool area_has(HWND window, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = id;
  data.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void send_command(HWND window, UINT command) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0); }

struct TrayFixture : ::testing::Test {
  void SetUp() override {
    auto started = NotifyIcons::start(main.poster());
    ASSERT_TRUE(started) << started.error();
    icons = std::move(started).value();
  }
  test_support::QueuedMainThread main;
  std::shared_ptr<NotifyIcons> icons;
};

using WindowsNotifyIcons = TrayFixture;

TEST_F(WindowsNotifyIcons, ShowsChangesHidesAndRestoresAnIcon) {
  NotifyIcons::Look look{pattern_image(1), "Murmex \u2014 idle", true, true};
  ASSERT_TRUE(icons->show(7, look));
  auto shown = icons->shown(7);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->in_area);
  EXPECT_TRUE(area_has(icons->window(), 7));
  ASSERT_TRUE(shown->icon);
  EXPECT_EQ(shown->icon->rgba, look.image->rgba);
  EXPECT_EQ(shown->tooltip, L"Murmex \u2014 idle");

  look.image = pattern_image(90);
  look.tooltip = "Murmex \u2014 recording";
  ASSERT_TRUE(icons->show(7, look));
  shown = icons->shown(7);
  EXPECT_EQ(shown->icon->rgba, look.image->rgba);
  EXPECT_EQ(shown->tooltip, L"Murmex \u2014 recording");

  look.visible = false;
  ASSERT_TRUE(icons->show(7, look));
  EXPECT_FALSE(icons->shown(7)->in_area);
  EXPECT_FALSE(area_has(icons->window(), 7));
  look.visible = true;
  ASSERT_TRUE(icons->show(7, look));
  EXPECT_TRUE(area_has(icons->window(), 7));

  // Explorer restarted: its new notification area is empty until the
  // program, told by the broadcast, adds its icons again. A hidden icon
  // stays out.
  ASSERT_TRUE(icons->show(8, {pattern_image(3), "hidden", false, true}));
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof gone;
  gone.hWnd = icons->window();
  gone.uID = 7;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  EXPECT_FALSE(area_has(icons->window(), 7));
  SendMessageW(icons->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(area_has(icons->window(), 7));
  EXPECT_FALSE(area_has(icons->window(), 8));

  ASSERT_TRUE(icons->remove(7));
  EXPECT_FALSE(area_has(icons->window(), 7));
  EXPECT_FALSE(icons->shown(7));
  EXPECT_THAT(icons->remove(7).error(), HasSubstr("no tray icon"));
}

TEST_F(WindowsNotifyIcons, TooltipsFitTheAreaWithoutSplittingACharacter) {
  const std::pair<std::string, std::size_t> cases[] = {
      {std::string(200, 'a'), 127},
      {std::string(126, 'a') + "\U0001F3A4", 126},  // the pair would end past the limit
      {std::string(125, 'a') + "\U0001F3A4", 127},
  };
  for (const auto& [tooltip, units] : cases) {
    ASSERT_TRUE(icons->show(3, {pattern_image(0), tooltip, true, true}));
    EXPECT_EQ(icons->shown(3)->tooltip.size(), units);
  }
}

TEST_F(WindowsNotifyIcons, PicksReachTheMainThreadAsEntryIds) {
  std::vector<std::string> picked_a, picked_b;
  ASSERT_TRUE(icons->show(1, {pattern_image(1), "a", true, true}));
  ASSERT_TRUE(icons->show(2, {pattern_image(2), "b", true, true}));
  const Menu menu = {MenuEntry::plain("open", "Open", true), MenuEntry::separator(),
                     MenuEntry::submenu("sub", "More", true, {MenuEntry::check("live", "Live", true, true)})};
  ASSERT_TRUE(icons->set_menu(1, menu, [&](std::string_view id) { picked_a.emplace_back(id); }));
  ASSERT_TRUE(icons->set_menu(2, menu, [&](std::string_view id) { picked_b.emplace_back(id); }));
  const auto a = icons->shown(1)->commands;
  const auto b = icons->shown(2)->commands;
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_THAT(icons->shown(1)->menu, ::testing::ElementsAre("Open", "-", "More", "  Live [x]"));

  send_command(icons->window(), a[1]);
  send_command(icons->window(), b[0]);
  // Nothing runs on the tray's thread: the picks wait for the main thread.
  EXPECT_TRUE(picked_a.empty());
  ASSERT_TRUE(main.run_next());
  ASSERT_TRUE(main.run_next());
  EXPECT_EQ(picked_a, std::vector<std::string>{"live"});
  EXPECT_EQ(picked_b, std::vector<std::string>{"open"});

  // A number of a replaced menu, or of none, names nothing.
  ASSERT_TRUE(icons->set_menu(1, Menu{MenuEntry::plain("quit", "Quit", true)},
                              [&](std::string_view id) { picked_a.emplace_back(id); }));
  const auto replaced = icons->shown(1)->commands;
  ASSERT_EQ(replaced.size(), 1u);
  for (UINT stale : a) EXPECT_NE(replaced[0], stale);
  send_command(icons->window(), a[0]);
  send_command(icons->window(), 0xFFF0);
  EXPECT_TRUE(main.empty());
  send_command(icons->window(), replaced[0]);
  ASSERT_TRUE(main.run_next());
  EXPECT_EQ(picked_a, (std::vector<std::string>{"live", "quit"}));
}

TEST_F(WindowsNotifyIcons, ClicksOpenTheMenuAsTheLookSays) {
  test_support::DesktopInputLock desktop;
  std::vector<std::string> picks;
  ASSERT_TRUE(icons->show(4, {pattern_image(4), "clicks", true, false}));
  ASSERT_TRUE(icons->set_menu(4, Menu{MenuEntry::plain("one", "One", true)},
                              [&](std::string_view id) { picks.emplace_back(id); }));
  const UINT callback = NotifyIcons::callback_message();
  // A left click opens nothing when the look says so: the call returns at
  // once rather than inside a tracked menu.
  DWORD_PTR ignored = 0;
  EXPECT_NE(SendMessageTimeoutW(icons->window(), callback, MAKEWPARAM(60, 60), MAKELPARAM(NIN_SELECT, 4), SMTO_NORMAL,
                                30000, &ignored),
            0);

  PostMessageW(icons->window(), callback, MAKEWPARAM(60, 60), MAKELPARAM(WM_CONTEXTMENU, 4));
  HWND popup = test_support::wait_for_open_menu();
  ASSERT_NE(popup, nullptr) << "a right click opened no menu";
  EXPECT_THAT(describe_menu(test_support::menu_of_open(popup)), ::testing::ElementsAre("One"));
  const UINT seen = icons->shown(4)->commands.at(0);
  // The program changes the menu while the user looks at the old one: the
  // change is not held up, and a pick of what the user saw still counts.
  ASSERT_TRUE(icons->set_menu(4, Menu{MenuEntry::plain("two", "Two", true)},
                              [&](std::string_view id) { picks.push_back("new " + std::string(id)); }));
  test_support::dismiss_open_menu(popup);
  send_command(icons->window(), seen);
  ASSERT_TRUE(main.run_next());
  EXPECT_EQ(picks, std::vector<std::string>{"one"});

  ASSERT_TRUE(icons->show(4, {pattern_image(4), "clicks", true, true}));
  PostMessageW(icons->window(), callback, MAKEWPARAM(60, 60), MAKELPARAM(NIN_SELECT, 4));
  popup = test_support::wait_for_open_menu();
  ASSERT_NE(popup, nullptr) << "a left click opened no menu";
  EXPECT_THAT(describe_menu(test_support::menu_of_open(popup)), ::testing::ElementsAre("Two"));
  test_support::dismiss_open_menu(popup);
}

TEST(WindowsTray, TheProgramsIconAndItsMenu) {
  test_support::QueuedMainThread main;
  auto icons = NotifyIcons::start(main.poster());
  ASSERT_TRUE(icons) << icons.error();
  WindowsTray tray(*icons);
  for (Status early : {tray.set_tray_menu({}), tray.set_tray_tooltip("x"), tray.set_tray_visible(false),
                       tray.set_tray_icon(pattern_image(0))})
    EXPECT_THAT(early.error(), HasSubstr("not been created"));

  murmex::test_support::ScratchDir dir("murmex_tray");
  const auto file = dir.path() / "idle.png";
  const TrayImage pixels = pattern_image(5);
  murmex::test_support::write_file(file, test_support::png_file(16, 16, pixels.rgba));
  auto loaded = tray.load_image(file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->rgba, pixels.rgba);

  std::vector<std::string> events;
  TrayOptions options;
  options.icon.source = file;  // the file alone: the tray reads it
  options.tooltip = "Murmex";
  options.on_menu_event = [&](std::string_view id) { events.emplace_back(id); };
  ASSERT_TRUE(tray.create_tray(options));
  EXPECT_THAT(tray.create_tray(options).error(), HasSubstr("exists already"));
  auto shown = (*icons)->shown(WindowsTray::kIconId);
  ASSERT_TRUE(shown && shown->icon);
  EXPECT_EQ(shown->icon->rgba, pixels.rgba);
  EXPECT_TRUE(shown->menu.empty());

  ASSERT_TRUE(
      tray.set_tray_menu({MenuEntry::plain("settings", "Settings", true), MenuEntry::plain("quit", "Quit", true)}));
  ASSERT_TRUE(tray.set_tray_tooltip("Murmex \u2014 recording"));
  shown = (*icons)->shown(WindowsTray::kIconId);
  EXPECT_EQ(shown->tooltip, L"Murmex \u2014 recording");
  ASSERT_EQ(shown->commands.size(), 2u);
  send_command((*icons)->window(), shown->commands[1]);
  ASSERT_TRUE(main.run_next());
  EXPECT_EQ(events, std::vector<std::string>{"quit"});

  ASSERT_TRUE(tray.set_tray_visible(false));
  EXPECT_FALSE(area_has((*icons)->window(), WindowsTray::kIconId));
  EXPECT_THAT(tray.set_tray_icon(TrayImage{dir.path() / "missing.png", 0, 0, {}}).error(), HasSubstr("missing.png"));
}

TEST(WindowsShellServices, TheBundleGetsTheTrayMenusAndDialogs) {
  test_support::QueuedMainThread main;
  Platform platform;
  ASSERT_TRUE(add_shell_services(platform, main.poster(), [](std::string_view) -> HWND { return nullptr; }));
  EXPECT_NE(std::dynamic_pointer_cast<WindowsTray>(platform.tray), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<WindowsPageMenus>(platform.page_menus), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<WindowsFileDialog>(platform.file_dialog), nullptr);
  // Both trays are on one window: the program's icon and a page's beside it.
  ASSERT_TRUE(platform.tray->create_tray({pattern_image(1), "Murmex", true, nullptr}));
  PageTrayIcon page;
  page.icon = pattern_image(2);
  ASSERT_TRUE(platform.page_menus->put_tray_icon("page", page, nullptr));
  EXPECT_THAT(platform.page_menus->popup_menu("main", std::nullopt, {}, nullptr).error(), HasSubstr("no window"));
}

}  // namespace
}  // namespace murmex::platform::windows
