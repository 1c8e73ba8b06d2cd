#include "plugins/menu_model.h"

#include "common/log.h"
#include "platform/desktop_shell.h"
#include "platform/page_relay.h"
#include "platform/window_control.h"
#include "platform/window_host.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;
using platform::MenuEntry;

// Deep enough for any menu a person finds their way through; the limit keeps
// a chain of submenus a page built from running the shell out of stack.
constexpr int kMaxDepth = 16;

using Picks = std::map<std::string, std::shared_ptr<MenuNode>, std::less<>>;

// Where picks go: copies of the services, so a menu left with the shell
// needs nothing of the call that showed it.
struct PickTargets {
  std::shared_ptr<platform::PageRelay> relay;
  std::shared_ptr<platform::EventLoop> loop;
  std::shared_ptr<platform::WindowHost> windows;
  std::shared_ptr<platform::WindowControl> control;
};

Status add_entries(const MenuNode& menu, int depth, platform::Menu& out, Picks& picks) {
  if (depth > kMaxDepth) return make_error("menus nest at most {} levels deep", kMaxDepth);
  for (const auto& item : menu.items) {
    MenuEntry entry;
    entry.id = item->entry_id;
    entry.label = item->text;
    entry.enabled = item->enabled;
    entry.accelerator = item->accelerator;
    entry.icon = item->icon;
    if (item->kind == ItemKind::Submenu) {
      entry.kind = MenuEntry::Kind::Submenu;
      if (auto added = add_entries(*item, depth + 1, entry.children, picks); !added) return added;
    } else if (item->standard == StandardItem::Separator) {
      entry = MenuEntry::separator();
    } else {
      if (item->kind == ItemKind::Check) {
        entry.kind = MenuEntry::Kind::Check;
        entry.checked = item->checked;
      }
      picks.emplace(item->entry_id, item);
    }
    out.push_back(std::move(entry));
  }
  return {};
}

void picked(const PickTargets& to, PageMenuState& state, MenuNode& node) {
  std::optional<StandardItem> standard;
  std::string id, owner;
  {
    std::lock_guard lock(state.mutex);
    // The shell's check entry has turned itself over already.
    if (node.kind == ItemKind::Check) node.checked = !node.checked;
    standard = node.standard;
    id = node.id;
    owner = node.owner;
  }
  Status done;
  if (!standard) {
    done = to.relay->relay(kMenuEvent, platform::EventTarget::window(owner),
                           json(id).dump(-1, ' ', false, json::error_handler_t::replace));
  } else {
    switch (*standard) {
      case StandardItem::Quit:
        to.loop->request_exit(0);
        break;
      // The program's windows are hidden, never destroyed, as when the user closes one.
      case StandardItem::CloseWindow:
      case StandardItem::Hide:
        done = to.windows->hide_window(owner);
        break;
      case StandardItem::Minimize:
        done = to.control->minimize(owner);
        break;
      case StandardItem::Maximize: {
        auto now = to.control->window_state(owner);
        done = now ? to.control->set_maximized(owner, !now->maximized) : Status(std::move(now).take_error());
        break;
      }
      case StandardItem::Separator:
        break;
    }
  }
  if (!done) LOG_WARN("murmex::plugins", "menu entry {} of window {}: {}", id, owner, done.error());
}

}  // namespace

std::string_view kind_name(ItemKind kind) {
  switch (kind) {
    case ItemKind::Menu: return "Menu";
    case ItemKind::MenuItem: return "MenuItem";
    case ItemKind::Submenu: return "Submenu";
    case ItemKind::Predefined: return "Predefined";
    case ItemKind::Check: return "Check";
    case ItemKind::Icon: return "Icon";
  }
  return "MenuItem";
}

Result<ShownMenu> show_menu(const PluginCall& call, const std::shared_ptr<PageMenuState>& state,
                            const std::shared_ptr<MenuNode>& root) {
  ShownMenu shown;
  auto picks = std::make_shared<Picks>();
  if (auto built = add_entries(*root, 1, shown.menu, *picks); !built) return std::move(built).take_error();
  const auto& platform = call.app.platform();
  PickTargets to{platform.page_relay, platform.event_loop, platform.windows, platform.window_control};
  shown.on_pick = [to = std::move(to), state, picks](std::string_view entry) {
    auto found = picks->find(entry);
    if (found != picks->end()) picked(to, *state, *found->second);
  };
  return shown;
}

Result<std::uint64_t> rid_for(ResourceTable& resources, const std::shared_ptr<MenuNode>& node) {
  if (node->rid)
    if (auto open = resources.get<MenuNode>(*node->rid); open && *open == node) return *node->rid;
  auto id = resources.add(node);
  if (!id) return id;
  node->rid = *id;
  return id;
}

Status refresh_shown(const PluginCall& call, const std::shared_ptr<PageMenuState>& state) {
  std::vector<std::pair<std::string, ShownMenu>> bars;
  std::vector<std::tuple<std::string, platform::PageTrayIcon, platform::MenuPick>> trays;
  {
    std::lock_guard lock(state->mutex);
    for (const auto& [label, root] : state->window_menus) {
      auto shown = show_menu(call, state, root);
      if (!shown) return std::move(shown).take_error();
      bars.emplace_back(label, std::move(*shown));
    }
    for (const auto& [id, tray] : state->trays) {
      platform::PageTrayIcon look = tray.look;
      platform::MenuPick on_pick;
      if (tray.menu) {
        auto shown = show_menu(call, state, tray.menu);
        if (!shown) return std::move(shown).take_error();
        look.menu = std::move(shown->menu);
        on_pick = std::move(shown->on_pick);
      }
      trays.emplace_back(id, std::move(look), std::move(on_pick));
    }
  }
  auto& menus = *call.app.platform().page_menus;
  for (auto& [label, shown] : bars)
    if (auto done = menus.set_window_menu(label, std::move(shown.menu), std::move(shown.on_pick)); !done) return done;
  for (auto& [id, look, on_pick] : trays)
    if (auto done = menus.put_tray_icon(id, look, std::move(on_pick)); !done) return done;
  return {};
}

Result<std::shared_ptr<MenuNode>> menu_ref(const PluginCall& call, const nlohmann::json& value, std::string_view key,
                                           const ResourceTable& resources) {
  if (!value.is_array() || value.empty() || !value[0].is_number_unsigned())
    return make_error("invalid args `{}` for command `{}`: expected a menu or menu item", key, call.key);
  return resources.get<MenuNode>(value[0].get<std::uint64_t>());
}

}  // namespace murmex::plugins
