// Menus and tray icons the pages build for themselves (a context menu, a
// window's menu bar, a tray icon beside the program's own), and the decoding
// of the images they show. The program's own tray is TrayHost
// (desktop_shell.h). Menus are plain values, as for that tray: the shell
// builds its widgets from them each time one is installed or shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/desktop_shell.h"
#include "platform/window_host.h"

namespace murmex::platform {

// Images the pages hand over are icons: larger ones are refused before
// anything is decoded or copied.
constexpr std::uint32_t kMaxImageSide = 2048;
constexpr std::size_t kMaxEncodedImage = 16u << 20;

// Called on the main thread with the id of the entry the user picked.
using MenuPick = std::function<void(std::string_view entry_id)>;

// What a page's tray icon shows. The shell is given the whole of it on every
// change and applies what differs from what it shows.
struct PageTrayIcon {
  std::optional<TrayImage> icon;  // pixels only; none: no image
  std::optional<Menu> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;  // text shown beside the icon where the panel has room
  bool visible = true;
  bool menu_on_left_click = true;
  // Where the shell may write the icon as a file for panels that load icons
  // by name; none: the shell's own choice.
  std::optional<std::filesystem::path> temp_dir;
  bool operator==(const PageTrayIcon&) const = default;
};

class PageMenus {
 public:
  virtual ~PageMenus() = default;
  // PNG or ICO bytes to pixels; anything else, or a damaged or oversized
  // image, is an error.
  virtual Result<TrayImage> decode_image(std::string_view bytes) const = 0;
  // Shows `menu` as a context menu over window `window`, at `at` (logical
  // pixels from the top left of its content) or, without it, at the pointer.
  // Returns once shown; a pick arrives later.
  virtual Status popup_menu(std::string_view window, std::optional<LogicalPosition> at, Menu menu,
                            MenuPick on_pick) = 0;
  // The menu bar of window `window`; none removes it.
  virtual Status set_window_menu(std::string_view window, std::optional<Menu> menu, MenuPick on_pick) = 0;
  // Shows the tray icon `id` as `icon` says, creating it the first time.
  virtual Status put_tray_icon(std::string_view id, const PageTrayIcon& icon, MenuPick on_pick) = 0;
  virtual Status remove_tray_icon(std::string_view id) = 0;
};

}  // namespace murmex::platform
