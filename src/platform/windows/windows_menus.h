// Win32 menus from the platform's menu values: the one builder of the
// program's tray menu, the pages' popups, their tray icons' menus and window
// menu bars. Every entry that can be picked gets a command number of its own
// (the first one given, then counting on), which is what a pick reports in
// WM_COMMAND and what entry_of turns back into the entry's id.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/desktop_shell.h"
#include "platform/windows/win32_api.h"
#include "platform/windows/windows_images.h"

namespace murmex::platform::windows {

// Command numbers travel in WM_COMMAND's low word.
constexpr UINT kLastMenuCommand = 0xFFFF;

// A built menu and the bitmaps its entries show, destroyed with it.
class BuiltMenu {
 public:
  enum class Form { Popup, Bar };
  static Result<BuiltMenu> build(const Menu& menu, Form form, UINT first_command);
  // The number of command numbers `menu` takes.
  static UINT commands_needed(const Menu& menu);

  BuiltMenu(BuiltMenu&& other) noexcept;
  BuiltMenu& operator=(BuiltMenu&& other) noexcept;
  BuiltMenu(const BuiltMenu&) = delete;
  BuiltMenu& operator=(const BuiltMenu&) = delete;
  ~BuiltMenu();

  HMENU handle() const { return menu_; }
  UINT first_command() const { return first_; }
  // One past the last command number.
  UINT end_command() const { return first_ + static_cast<UINT>(ids_.size()); }
  // The id of the entry with command number `command`; none for a number
  // that is not this menu's.
  std::optional<std::string_view> entry_of(UINT command) const;
  // For a menu bar a window destroys along with itself: the menu is
  // forgotten, not destroyed.
  void forget_menu() { menu_ = nullptr; }

 private:
  BuiltMenu() = default;
  HMENU menu_ = nullptr;
  UINT first_ = 0;
  std::vector<std::string> ids_;
  std::vector<OwnedBitmap> bitmaps_;
};

// "CmdOrCtrl+shift+q" as Windows writes a shortcut beside a menu label
// ("Ctrl+Shift+Q").
std::string accelerator_text(std::string_view accelerator);

// The menu as the system holds it, one line per item: an indent of two
// spaces per submenu level, then "-" for a separator, or the label as shown
// followed by " [x]"/" [ ]" for check items, " (disabled)" when grayed,
// " <accelerator>" for the text after the tab and " (icon WxH)" for a bitmap.
std::vector<std::string> describe_menu(HMENU menu);

}  // namespace murmex::platform::windows
