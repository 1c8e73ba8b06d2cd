// "plugin:tray|...": tray icons of the pages' own, beside the program's
// (which stays the program's: no page reaches it). An icon is known by its id
// while it lives; closing any number a page holds for it removes it, as
// removing it by id does. Picks in its menu go as menu_model.h says.
#include "bridge/access.h"
#include "plugins/access_table.h"
#include "plugins/menu_model.h"
#include "plugins/page_images.h"
#include "plugins/plugin_groups.h"
#include "plugins/scope.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;

Status remove_tray(PageMenuState& state, platform::PageMenus& menus, std::string_view id) {
  {
    std::lock_guard lock(state.mutex);
    auto found = state.trays.find(id);
    if (found == state.trays.end()) return make_error("no tray icon has the id {}", id);
    state.trays.erase(found);
  }
  return menus.remove_tray_icon(id);
}

struct TrayHandle final : PluginResource {
  TrayHandle(std::string tray, std::shared_ptr<PageMenuState> menus, std::shared_ptr<platform::PageMenus> shell)
      : id(std::move(tray)), state(std::move(menus)), page_menus(std::move(shell)) {}
  void on_close() override { (void)remove_tray(*state, *page_menus, id); }

  const std::string id;
  std::shared_ptr<PageMenuState> state;
  std::shared_ptr<platform::PageMenus> page_menus;
};

// With the state locked.
Result<std::uint64_t> tray_rid(const PluginCall& call, ResourceTable& resources,
                               const std::shared_ptr<PageMenuState>& state, PageTray& tray, const std::string& id) {
  if (tray.rid)
    if (auto open = resources.get<TrayHandle>(*tray.rid); open && (*open)->id == id) return *tray.rid;
  auto rid = resources.add(std::make_shared<TrayHandle>(id, state, call.app.platform().page_menus));
  if (rid) tray.rid = *rid;
  return rid;
}

// Hands the tray icon `id` as it now is to the shell.
Status show_tray(const PluginCall& call, const std::shared_ptr<PageMenuState>& state, const std::string& id) {
  platform::PageTrayIcon look;
  platform::MenuPick on_pick;
  {
    std::lock_guard lock(state->mutex);
    auto found = state->trays.find(id);
    if (found == state->trays.end()) return make_error("no tray icon has the id {}", id);
    look = found->second.look;
    if (found->second.menu) {
      auto shown = show_menu(call, state, found->second.menu);
      if (!shown) return std::move(shown).take_error();
      look.menu = std::move(shown->menu);
      on_pick = std::move(shown->on_pick);
    }
  }
  return call.app.platform().page_menus->put_tray_icon(id, look, std::move(on_pick));
}

Result<std::optional<std::string>> optional_text(const PluginCall& call, const json& value, std::string_view key) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return make_error("invalid args `{}` for command `{}`: expected a text", key, call.key);
  return std::optional<std::string>(value.get<std::string>());
}

// A folder inside the file scope, for the icon files some panels need.
Result<std::optional<std::filesystem::path>> temp_dir_value(const PluginCall& call, const json& value) {
  auto text = optional_text(call, value, "path");
  if (!text) return std::move(text).take_error();
  if (!*text) return std::optional<std::filesystem::path>();
  auto path = path_in_scope(call.app, bridge::scopes_for(command_access_table(), "fs", call.entries), **text);
  if (!path) return std::move(path).take_error();
  return std::optional<std::filesystem::path>(std::move(*path));
}

Result<std::shared_ptr<MenuNode>> tray_menu_value(const PluginCall& call, const json& value,
                                                  const ResourceTable& resources) {
  if (value.is_null()) return std::shared_ptr<MenuNode>();
  auto menu = menu_ref(call, value, "menu", resources);
  if (menu && (*menu)->kind != ItemKind::Menu && (*menu)->kind != ItemKind::Submenu)
    return make_error("a tray icon's menu must be a menu, not {} {}", kind_name((*menu)->kind), (*menu)->id);
  return menu;
}

// The settings shared by "new" (in `options`) and the setters (in the
// arguments), each applied when present.
Status apply(const PluginCall& call, const json& from, const ResourceTable& resources, PageTray& tray) {
  if (from.contains("icon")) {
    auto icon = image_value(call, "icon", from["icon"], resources);
    if (!icon) return std::move(icon).take_error();
    tray.look.icon = std::move(*icon);
  }
  if (from.contains("menu")) {
    auto menu = tray_menu_value(call, from["menu"], resources);
    if (!menu) return std::move(menu).take_error();
    tray.menu = std::move(*menu);
  }
  for (auto [key, slot] : {std::pair{"tooltip", &tray.look.tooltip}, std::pair{"title", &tray.look.title}}) {
    if (!from.contains(key)) continue;
    auto text = optional_text(call, from[key], key);
    if (!text) return std::move(text).take_error();
    *slot = std::move(*text);
  }
  for (auto key : {"tempDirPath", "path"}) {
    if (!from.contains(key)) continue;
    auto folder = temp_dir_value(call, from[key]);
    if (!folder) return std::move(folder).take_error();
    tray.look.temp_dir = std::move(*folder);
  }
  for (auto [key, slot] : {std::pair{"visible", &tray.look.visible}, std::pair{"onLeft", &tray.look.menu_on_left_click},
                           std::pair{"menuOnLeftClick", &tray.look.menu_on_left_click},
                           std::pair{"showMenuOnLeftClick", &tray.look.menu_on_left_click}}) {
    if (!from.contains(key)) continue;
    if (!from[key].is_boolean())
      return make_error("invalid args `{}` for command `{}`: expected a boolean", key, call.key);
    *slot = from[key].get<bool>();
  }
  return {};
}

}  // namespace

void add_tray_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources,
                       std::shared_ptr<PageMenuState> state) {
  add_command(table, "tray", "new", [resources, state](const PluginCall& call) -> PluginReply {
    const json& options = member(call.args, "options");
    std::string id;
    std::uint64_t rid = 0;
    {
      std::lock_guard lock(state->mutex);
      auto given = optional_text(call, member(options, "id"), "id");
      if (!given) return std::move(given).take_error();
      id = given->value_or("tray-" + std::to_string(++state->last_entry));
      if (state->trays.contains(id)) return make_error("a tray icon has the id {} already", id);
      PageTray tray;
      if (options.is_object())
        if (auto applied = apply(call, options, *resources, tray); !applied) return std::move(applied).take_error();
      auto& kept = state->trays.emplace(id, std::move(tray)).first->second;
      auto added = tray_rid(call, *resources, state, kept, id);
      if (!added) {
        state->trays.erase(id);
        return std::move(added).take_error();
      }
      rid = *added;
    }
    if (auto shown = show_tray(call, state, id); !shown) {
      (void)resources->close(rid);  // removes what was kept of it
      return std::move(shown).take_error();
    }
    return json::array({rid, id});
  });
  add_command(table, "tray", "get_by_id", [resources, state](const PluginCall& call) -> PluginReply {
    auto id = string_arg(call, "id");
    if (!id) return std::move(id).take_error();
    std::lock_guard lock(state->mutex);
    auto found = state->trays.find(*id);
    if (found == state->trays.end()) return json(nullptr);
    auto rid = tray_rid(call, *resources, state, found->second, *id);
    if (!rid) return std::move(rid).take_error();
    return json(*rid);
  });
  add_command(table, "tray", "remove_by_id", [state](const PluginCall& call) -> PluginReply {
    auto id = string_arg(call, "id");
    if (!id) return std::move(id).take_error();
    if (auto removed = remove_tray(*state, *call.app.platform().page_menus, *id); !removed)
      return std::move(removed).take_error();
    return json(nullptr);
  });

  // The setters: the tray icon a number names, changed and shown again.
  auto setter = [&](std::string_view command, std::vector<std::string> keys) {
    add_command(table, "tray", command, [resources, state, keys](const PluginCall& call) -> PluginReply {
      auto rid = u64_arg(call, "rid");
      if (!rid) return std::move(rid).take_error();
      auto handle = resources->get<TrayHandle>(*rid);
      if (!handle) return std::move(handle).take_error();
      const std::string& id = (*handle)->id;
      json given = json::object();
      for (const auto& key : keys) {
        if (!call.args.contains(key)) return make_error("command {} missing required key {}", call.key, key);
        given[key] = call.args[key];
      }
      {
        std::lock_guard lock(state->mutex);
        auto found = state->trays.find(id);
        if (found == state->trays.end()) return make_error("no tray icon has the id {}", id);
        PageTray changed = found->second;
        if (auto applied = apply(call, given, *resources, changed); !applied) return std::move(applied).take_error();
        found->second = std::move(changed);
      }
      if (auto shown = show_tray(call, state, id); !shown) return std::move(shown).take_error();
      return json(nullptr);
    });
  };
  setter("set_icon", {"icon"});
  setter("set_menu", {"menu"});
  setter("set_tooltip", {"tooltip"});
  setter("set_title", {"title"});
  setter("set_visible", {"visible"});
  setter("set_temp_dir_path", {"path"});
  setter("set_show_menu_on_left_click", {"onLeft"});
  // A template image is drawn in the menu bar's own colour on macOS; panels
  // here show the icon as it is, which is what the page made it to look like,
  // so the hint is taken and has nothing to change.
  add_command(table, "tray", "set_icon_as_template", [resources](const PluginCall& call) -> PluginReply {
    auto rid = u64_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    if (auto handle = resources->get<TrayHandle>(*rid); !handle) return std::move(handle).take_error();
    if (auto template_image = bool_arg(call, "asTemplate"); !template_image) return std::move(template_image).take_error();
    return json(nullptr);
  });
}

}  // namespace murmex::plugins
