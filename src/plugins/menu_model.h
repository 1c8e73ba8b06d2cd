// The menus the pages build ("plugin:menu|..."), shared with their tray
// icons ("plugin:tray|..."): items kept open by number, where menus are
// shown (window menu bars, tray icons), and the shell's view of them.
//
// A pick reaches the page the way it comes from the window that made the
// item: the event "menu-event" with the item's id, sent to that window only.
// The standard items (quit, hide, minimise, ...) act themselves and send
// nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/page_menus.h"
#include "plugins/plugin_support.h"
#include "plugins/resource_table.h"

namespace murmex::plugins {

inline constexpr std::string_view kMenuEvent = "menu-event";

enum class ItemKind { Menu, MenuItem, Submenu, Predefined, Check, Icon };
std::string_view kind_name(ItemKind kind);

// The standard items that act on their own, where this system has the means.
enum class StandardItem { Separator, Quit, CloseWindow, Hide, Minimize, Maximize };

struct MenuNode final : PluginResource {
  ItemKind kind = ItemKind::MenuItem;
  std::string entry_id;  // unique in the run: how the shell names it in a pick
  std::string id;        // the page's own id
  std::string owner;     // the window whose page made it
  // The rest is guarded by PageMenuState::mutex.
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<platform::TrayImage> icon;
  std::optional<StandardItem> standard;
  std::vector<std::shared_ptr<MenuNode>> items;  // menus and submenus
  std::optional<std::uint64_t> rid;              // the number last given to a page
};

// A page's tray icon; `look.menu` is built from `menu` when shown.
struct PageTray {
  platform::PageTrayIcon look;
  std::shared_ptr<MenuNode> menu;
  std::optional<std::uint64_t> rid;
};

struct PageMenuState {
  std::mutex mutex;
  std::uint64_t last_entry = 0;
  std::map<std::string, PageTray, std::less<>> trays;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus;
  std::shared_ptr<MenuNode> app_menu;
};

// A menu and what the shell calls back with when one of its entries is picked.
struct ShownMenu {
  platform::Menu menu;
  platform::MenuPick on_pick;
};

// Builds the shell's view of `root` (a menu or submenu: its items). Call with
// the state's lock held. Fails when menus nest too deeply to show.
Result<ShownMenu> show_menu(const PluginCall& call, const std::shared_ptr<PageMenuState>& state,
                            const std::shared_ptr<MenuNode>& root);

// The number the pages know `node` by, given once and kept while open.
// Call with the state's lock held.
Result<std::uint64_t> rid_for(ResourceTable& resources, const std::shared_ptr<MenuNode>& node);

// Shows every window menu bar and tray icon again after a change to an item
// they may hold. Call without the state's lock.
Status refresh_shown(const PluginCall& call, const std::shared_ptr<PageMenuState>& state);

// Reads `[rid, kind]` of an open menu or item.
Result<std::shared_ptr<MenuNode>> menu_ref(const PluginCall& call, const nlohmann::json& value, std::string_view key,
                                           const ResourceTable& resources);

}  // namespace murmex::plugins
