// The one menu builder, read back from the system's menus: what the user
// sees and which entry each command number names.
#include "platform/windows/windows_menus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

Menu sample_menu() {
  MenuEntry open = MenuEntry::plain("open", "Open & listen", true, "CmdOrCtrl+o");
  open.icon = TrayImage{{}, 2, 1, {1, 2, 3, 255, 4, 5, 6, 128}};
  return {open,
          MenuEntry::check("live", "Live typing", true, true),
          MenuEntry::check("quiet", "Quiet", false, false),
          MenuEntry::separator(),
          MenuEntry::submenu("models", "Models", true,
                             {MenuEntry::check("m1", "Small", true, false),
                              MenuEntry::submenu("more", "More", false, {MenuEntry::plain("m2", "Large", true)})}),
          MenuEntry::plain("quit", "Quit", true, "Ctrl+Shift+q")};
}

// The pickable items' command numbers, depth first.
void commands_of(HMENU menu, std::vector<UINT>& out) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (HMENU child = GetSubMenu(menu, i)) commands_of(child, out);
    else if (GetMenuItemID(menu, i) != 0) out.push_back(GetMenuItemID(menu, i));
  }
}

TEST(WindowsMenus, BuildsWhatTheEntriesSay) {
  for (auto form : {BuiltMenu::Form::Popup, BuiltMenu::Form::Bar}) {
    auto built = BuiltMenu::build(sample_menu(), form, 1);
    ASSERT_TRUE(built) << built.error();
    EXPECT_THAT(describe_menu(built->handle()),
                ElementsAre("Open & listen <Ctrl+O> (icon 2x1)", "Live typing [x]", "Quiet [ ] (disabled)", "-",
                            "Models", "  Small [ ]", "  More (disabled)", "    Large", "Quit <Ctrl+Shift+Q>"));
    // The system sees the ampersand doubled, so it marks no mnemonic, and
    // the shortcut after a tab, where it lines them up.
    wchar_t text[64] = {};
    ASSERT_GT(GetMenuStringW(built->handle(), 0, text, 63, MF_BYPOSITION), 0);
    EXPECT_EQ(from_wide(text), "Open && listen\tCtrl+O");
  }
}

TEST(WindowsMenus, CommandNumbersNameTheEntries) {
  auto built = BuiltMenu::build(sample_menu(), BuiltMenu::Form::Popup, 40);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(BuiltMenu::commands_needed(sample_menu()), 6u);
  std::vector<UINT> commands;
  commands_of(built->handle(), commands);
  ASSERT_EQ(commands, (std::vector<UINT>{40, 41, 42, 43, 44, 45}));
  std::vector<std::string> ids;
  for (UINT command : commands) ids.emplace_back(built->entry_of(command).value_or("?"));
  EXPECT_THAT(ids, ElementsAre("open", "live", "quiet", "m1", "m2", "quit"));
  EXPECT_FALSE(built->entry_of(39));
  EXPECT_FALSE(built->entry_of(46));

  // Moved, the menu keeps its numbers; the old holder names nothing.
  BuiltMenu moved = std::move(built).value();
  EXPECT_EQ(moved.entry_of(45), "quit");
  EXPECT_TRUE(IsMenu(moved.handle()));

  auto too_many = BuiltMenu::build(sample_menu(), BuiltMenu::Form::Popup, kLastMenuCommand - 2);
  ASSERT_FALSE(too_many);
  EXPECT_THAT(too_many.error(), HasSubstr("at most"));
}

TEST(WindowsMenus, AcceleratorsAsWindowsWritesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+Q", "Ctrl+Q"},
      {"ctrl+shift+q", "Ctrl+Shift+Q"},
      {"Alt+F4", "Alt+F4"},
      {"Super+space", "Win+Space"},
      {"CommandOrControl++", "Ctrl++"},
      {"Option+Meta+Delete", "Alt+Win+Delete"},
      {"F11", "F11"},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(accelerator_text(given), shown) << given;
}

}  // namespace
}  // namespace murmex::platform::windows
