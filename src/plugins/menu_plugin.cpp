// "plugin:menu|...": menus the pages build, pop up over their own window or
// set as a window's menu bar (menu_model.h says how picks reach them). The
// macOS application menus have no counterpart here.
#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "platform/global_shortcuts.h"
#include "platform/window_host.h"
#include "plugins/menu_model.h"
#include "plugins/page_images.h"
#include "plugins/plugin_groups.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;

// Deeper option trees than a menu could show are refused while reading them.
constexpr int kMaxOptionDepth = 16;

struct StandardName {
  std::string_view name;
  StandardItem item;
  std::string_view text;
};
constexpr StandardName kStandardItems[] = {
    {"Separator", StandardItem::Separator, ""},        {"Quit", StandardItem::Quit, "Quit"},
    {"CloseWindow", StandardItem::CloseWindow, "Close Window"}, {"Hide", StandardItem::Hide, "Hide"},
    {"Minimize", StandardItem::Minimize, "Minimize"},  {"Maximize", StandardItem::Maximize, "Maximize"},
};

std::optional<ItemKind> kind_of(std::string_view name) {
  for (auto kind : {ItemKind::Menu, ItemKind::MenuItem, ItemKind::Submenu, ItemKind::Predefined, ItemKind::Check,
                    ItemKind::Icon})
    if (kind_name(kind) == name) return kind;
  return std::nullopt;
}

bool has_items(ItemKind kind) { return kind == ItemKind::Menu || kind == ItemKind::Submenu; }

Error bad_options(const PluginCall& call, std::string_view expected) {
  return make_error("invalid args `options` for command `{}`: expected {}", call.key, expected);
}

// What every menu command shares: the state, the open items, the call.
struct Menus {
  const PluginCall& call;
  PageMenuState& state;
  ResourceTable& resources;

  Result<std::shared_ptr<MenuNode>> make(ItemKind kind, const json& options, int depth);
  Result<std::vector<std::shared_ptr<MenuNode>>> items(const json& list, int depth);
  Result<json> triple(const std::shared_ptr<MenuNode>& node) {
    auto rid = rid_for(resources, node);
    if (!rid) return std::move(rid).take_error();
    return json::array({*rid, node->id, kind_name(node->kind)});
  }
  Result<json> pair(const std::shared_ptr<MenuNode>& node) {
    auto rid = rid_for(resources, node);
    if (!rid) return std::move(rid).take_error();
    return json::array({*rid, node->id});
  }
};

Result<std::optional<std::string>> text_option(const PluginCall& call, const json& options, std::string_view key) {
  const json& value = member(options, key);
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return bad_options(call, fmt::format("a text {}", key));
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::optional<std::string>> accelerator_value(const PluginCall& call, const json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return make_error("invalid args `accelerator` for command `{}`: expected a text", call.key);
  if (auto parsed = platform::parse_shell_hotkey(value.get<std::string>()); !parsed)
    return make_error("invalid accelerator `{}`: {}", value.get<std::string>(), parsed.error());
  return std::optional<std::string>(value.get<std::string>());
}

Result<const StandardName*> standard_item(const PluginCall& call, const json& value) {
  std::string name;
  if (value.is_string()) name = value.get<std::string>();
  else if (value.is_object() && value.size() == 1) name = value.begin().key();
  else return bad_options(call, "a standard item");
  for (const auto& standard : kStandardItems)
    if (value.is_string() && standard.name == name) return &standard;
  return make_error("the standard menu item {} is not supported on this platform", name);
}

Result<std::shared_ptr<MenuNode>> Menus::make(ItemKind kind, const json& options, int depth) {
  if (depth > kMaxOptionDepth) return make_error("menus nest at most {} levels deep", kMaxOptionDepth);
  if (!options.is_null() && !options.is_object()) return bad_options(call, "an object");
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->entry_id = std::to_string(++state.last_entry);
  node->owner = call.window.window;
  auto id = text_option(call, options, "id");
  if (!id) return std::move(id).take_error();
  node->id = id->value_or(node->entry_id);
  auto text = text_option(call, options, "text");
  if (!text) return std::move(text).take_error();
  node->text = text->value_or("");
  if (const json& enabled = member(options, "enabled"); enabled.is_boolean()) node->enabled = enabled.get<bool>();
  if (const json& checked = member(options, "checked"); checked.is_boolean()) node->checked = checked.get<bool>();
  if (kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon) {
    auto accelerator = accelerator_value(call, member(options, "accelerator"));
    if (!accelerator) return std::move(accelerator).take_error();
    node->accelerator = std::move(*accelerator);
  }
  if (kind == ItemKind::Icon) {
    auto icon = image_value(call, "icon", member(options, "icon"), resources);
    if (!icon) return std::move(icon).take_error();
    node->icon = std::move(*icon);
  }
  if (kind == ItemKind::Predefined) {
    auto standard = standard_item(call, member(options, "item"));
    if (!standard) return std::move(standard).take_error();
    node->standard = (*standard)->item;
    if (!text->has_value()) node->text = std::string((*standard)->text);
  }
  if (has_items(kind) && !member(options, "items").is_null()) {
    auto children = items(member(options, "items"), depth + 1);
    if (!children) return std::move(children).take_error();
    node->items = std::move(*children);
  }
  return node;
}

// Items given as `[rid, kind]` of open ones or as the options of new ones,
// whose kind follows from what they hold.
Result<std::vector<std::shared_ptr<MenuNode>>> Menus::items(const json& list, int depth) {
  if (!list.is_array()) return make_error("invalid args `items` for command `{}`: expected a list of items", call.key);
  std::vector<std::shared_ptr<MenuNode>> out;
  for (const json& item : list) {
    Result<std::shared_ptr<MenuNode>> node = Error{""};
    if (item.is_array()) {
      node = menu_ref(call, item, "items", resources);
    } else {
      ItemKind kind = item.contains("item")      ? ItemKind::Predefined
                      : item.contains("checked") ? ItemKind::Check
                      : item.contains("icon")    ? ItemKind::Icon
                      : item.contains("items")   ? ItemKind::Submenu
                                                 : ItemKind::MenuItem;
      node = make(kind, item, depth);
    }
    if (!node) return std::move(node).take_error();
    if ((*node)->kind == ItemKind::Menu) return make_error("a menu cannot be an item of another menu");
    out.push_back(std::move(*node));
  }
  return out;
}

// Whether `root` is `target` or holds it at any depth.
bool holds(const std::shared_ptr<MenuNode>& root, const MenuNode* target) {
  std::vector<const MenuNode*> pending{root.get()};
  while (!pending.empty()) {
    const MenuNode* node = pending.back();
    pending.pop_back();
    if (node == target) return true;
    for (const auto& item : node->items) pending.push_back(item.get());
  }
  return false;
}

Result<std::shared_ptr<MenuNode>> node_arg(const PluginCall& call, const ResourceTable& resources) {
  auto rid = u64_arg(call, "rid");
  if (!rid) return std::move(rid).take_error();
  return resources.get<MenuNode>(*rid);
}

Result<std::shared_ptr<MenuNode>> menu_arg(const PluginCall& call, const ResourceTable& resources) {
  auto node = node_arg(call, resources);
  if (node && !has_items((*node)->kind))
    return make_error("{} {} holds no items", kind_name((*node)->kind), (*node)->id);
  return node;
}

// The window a page changes: its own, whichever it names.
Result<std::string> own_window(const PluginCall& call) {
  auto label = optional_string_arg(call, "window");
  if (!label) return std::move(label).take_error();
  std::string window = label->value_or(call.window.window);
  if (window != call.window.window) return make_error("window {} may not change window {}", call.window.window, window);
  return window;
}

// {"Logical": {"x", "y"}} or {"Physical": {...}}, in logical pixels; none for null.
Result<std::optional<platform::LogicalPosition>> position_arg(const PluginCall& call, const std::string& window) {
  const json& at = member(call.args, "at");
  if (at.is_null()) return std::optional<platform::LogicalPosition>();
  for (const char* unit : {"Logical", "Physical"}) {
    const json& point = member(at, unit);
    const json& x = member(point, "x");
    const json& y = member(point, "y");
    if (!x.is_number() || !y.is_number()) continue;
    platform::LogicalPosition position{x.get<double>(), y.get<double>()};
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) break;
    if (std::string_view(unit) == "Physical") {
      auto scale = call.app.platform().windows->window_scale_factor(window);
      if (!scale) return std::move(scale).take_error();
      position = {position.x / *scale, position.y / *scale};
    }
    return std::optional<platform::LogicalPosition>(position);
  }
  return make_error("invalid args `at` for command `{}`: expected a logical or physical position", call.key);
}

using Handler = std::function<PluginReply(Menus&)>;

// Runs `handler` with the state locked, then shows the window menus and
// tray icons again when it changed something.
PluginHandler locked(std::shared_ptr<ResourceTable> resources, std::shared_ptr<PageMenuState> state, Handler handler,
                     bool changes) {
  return [resources, state, handler = std::move(handler), changes](const PluginCall& call) -> PluginReply {
    PluginReply reply = Error{""};
    {
      std::lock_guard lock(state->mutex);
      Menus menus{call, *state, *resources};
      reply = handler(menus);
    }
    if (reply && changes)
      if (auto shown = refresh_shown(call, state); !shown) return std::move(shown).take_error();
    return reply;
  };
}

}  // namespace

void add_menu_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources,
                       std::shared_ptr<PageMenuState> state) {
  auto add = [&](std::string_view command, Handler handler, bool changes = false) {
    add_command(table, "menu", command, locked(resources, state, std::move(handler), changes));
  };

  add("new", [](Menus& m) -> PluginReply {
    auto name = string_arg(m.call, "kind");
    if (!name) return std::move(name).take_error();
    auto kind = kind_of(*name);
    if (!kind) return make_error("unknown menu item kind {}", *name);
    auto node = m.make(*kind, member(m.call.args, "options"), 1);
    if (!node) return std::move(node).take_error();
    return m.pair(*node);
  });
  add("create_default", [](Menus& m) -> PluginReply {
    const json options = json::parse(R"({"items": [
      {"text": "File", "items": [{"item": "CloseWindow"}, {"item": "Quit"}]},
      {"text": "Window", "items": [{"item": "Minimize"}, {"item": "Maximize"}, {"item": "Separator"}, {"item": "CloseWindow"}]}
    ]})");
    auto node = m.make(ItemKind::Menu, options, 1);
    if (!node) return std::move(node).take_error();
    return m.pair(*node);
  });

  // Adds the items at `where(menu)`; the position is checked first.
  auto insert = [](Menus& m, const std::function<Result<std::size_t>(const MenuNode&)>& where) -> PluginReply {
    auto menu = menu_arg(m.call, m.resources);
    if (!menu) return std::move(menu).take_error();
    auto at = where(**menu);
    if (!at) return std::move(at).take_error();
    auto items = m.items(member(m.call.args, "items"), 2);
    if (!items) return std::move(items).take_error();
    for (const auto& item : *items)
      if (holds(item, menu->get())) return make_error("a submenu cannot hold itself");
    auto& list = (*menu)->items;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*at), items->begin(), items->end());
    return json(nullptr);
  };
  add("append", [insert](Menus& m) { return insert(m, [](const MenuNode& menu) -> Result<std::size_t> { return menu.items.size(); }); },
      true);
  add("prepend", [insert](Menus& m) { return insert(m, [](const MenuNode&) -> Result<std::size_t> { return 0; }); }, true);
  add("insert",
      [insert](Menus& m) {
        return insert(m, [&m](const MenuNode& menu) -> Result<std::size_t> {
          auto position = u64_arg(m.call, "position");
          if (!position) return std::move(position).take_error();
          if (*position > menu.items.size())
            return make_error("position {} is past the end of a menu of {} items", *position, menu.items.size());
          return static_cast<std::size_t>(*position);
        });
      },
      true);
  add("remove",
      [](Menus& m) -> PluginReply {
        auto menu = menu_arg(m.call, m.resources);
        if (!menu) return std::move(menu).take_error();
        auto item = menu_ref(m.call, member(m.call.args, "item"), "item", m.resources);
        if (!item) return std::move(item).take_error();
        auto& list = (*menu)->items;
        auto found = std::find(list.begin(), list.end(), *item);
        if (found == list.end()) return make_error("{} is not an item of {}", (*item)->id, (*menu)->id);
        list.erase(found);
        return json(nullptr);
      },
      true);
  add("remove_at",
      [](Menus& m) -> PluginReply {
        auto menu = menu_arg(m.call, m.resources);
        if (!menu) return std::move(menu).take_error();
        auto position = u64_arg(m.call, "position");
        if (!position) return std::move(position).take_error();
        auto& list = (*menu)->items;
        if (*position >= list.size()) return json(nullptr);
        auto item = list[*position];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*position));
        return m.triple(item);
      },
      true);
  add("items", [](Menus& m) -> PluginReply {
    auto menu = menu_arg(m.call, m.resources);
    if (!menu) return std::move(menu).take_error();
    json out = json::array();
    for (const auto& item : (*menu)->items) {
      auto entry = m.triple(item);
      if (!entry) return entry;
      out.push_back(std::move(*entry));
    }
    return out;
  });
  add("get", [](Menus& m) -> PluginReply {
    auto menu = menu_arg(m.call, m.resources);
    if (!menu) return std::move(menu).take_error();
    auto id = string_arg(m.call, "id");
    if (!id) return std::move(id).take_error();
    for (const auto& item : (*menu)->items)
      if (item->id == *id) return m.triple(item);
    return json(nullptr);
  });

  // Built with the state locked, shown after: the shell may wait for the main thread.
  add_command(table, "menu", "popup", [resources, state](const PluginCall& call) -> PluginReply {
    auto window = own_window(call);
    if (!window) return std::move(window).take_error();
    if (!call.app.platform().windows->has_window(*window)) return make_error("no window is labelled {}", *window);
    auto at = position_arg(call, *window);
    if (!at) return std::move(at).take_error();
    Result<ShownMenu> shown = Error{""};
    {
      std::lock_guard lock(state->mutex);
      auto menu = menu_arg(call, *resources);
      if (!menu) return std::move(menu).take_error();
      shown = show_menu(call, state, *menu);
    }
    if (!shown) return std::move(shown).take_error();
    if (auto done = call.app.platform().page_menus->popup_menu(*window, *at, std::move(shown->menu),
                                                               std::move(shown->on_pick));
        !done)
      return std::move(done).take_error();
    return json(nullptr);
  });

  add("set_as_window_menu",
      [](Menus& m) -> PluginReply {
        auto menu = node_arg(m.call, m.resources);
        if (!menu) return std::move(menu).take_error();
        if ((*menu)->kind != ItemKind::Menu) return make_error("only a menu can be a window's menu bar");
        auto window = own_window(m.call);
        if (!window) return std::move(window).take_error();
        auto& slot = m.state.window_menus[*window];
        auto previous = std::exchange(slot, *menu);
        return previous ? m.pair(previous) : PluginReply(json(nullptr));
      },
      true);
  // This system has no menu of the program apart from its windows': every
  // window shows it. The windows are listed before the state is locked, as
  // the shell may answer on the main thread only.
  add_command(table, "menu", "set_as_app_menu", [resources, state](const PluginCall& call) -> PluginReply {
    const auto labels = call.app.platform().windows->window_labels();
    return locked(
        resources, state,
        [&labels](Menus& m) -> PluginReply {
          auto menu = node_arg(m.call, m.resources);
          if (!menu) return std::move(menu).take_error();
          if ((*menu)->kind != ItemKind::Menu) return make_error("only a menu can be the program's menu");
          for (const auto& label : labels) m.state.window_menus[label] = *menu;
          auto previous = std::exchange(m.state.app_menu, *menu);
          return previous ? m.pair(previous) : PluginReply(json(nullptr));
        },
        true)(call);
  });
  for (auto command : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"})
    add_command(table, "menu", command, [](const PluginCall& call) -> PluginReply { return not_supported(call.key); });

  // Reads and changes of one item; `applies` says which kinds have the field.
  using Field = std::function<PluginReply(Menus&, MenuNode&)>;
  auto field = [&](std::string_view command, std::function<bool(ItemKind)> applies, std::string_view what, Field body,
                   bool changes) {
    add(
        command,
        [applies = std::move(applies), what = std::string(what), body = std::move(body)](Menus& m) -> PluginReply {
          auto node = node_arg(m.call, m.resources);
          if (!node) return std::move(node).take_error();
          if (!applies((*node)->kind)) return make_error("{} {} has no {}", kind_name((*node)->kind), (*node)->id, what);
          return body(m, **node);
        },
        changes);
  };
  auto not_menu = [](ItemKind kind) { return kind != ItemKind::Menu; };
  auto check = [](ItemKind kind) { return kind == ItemKind::Check; };
  auto shortcut = [](ItemKind kind) {
    return kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon;
  };
  auto icon = [](ItemKind kind) { return kind == ItemKind::Icon; };

  field("text", not_menu, "text", [](Menus&, MenuNode& node) -> PluginReply { return json(node.text); }, false);
  field("set_text", not_menu, "text", [](Menus& m, MenuNode& node) -> PluginReply {
    auto text = string_arg(m.call, "text");
    if (!text) return std::move(text).take_error();
    node.text = std::move(*text);
    return json(nullptr);
  }, true);
  field("is_enabled", not_menu, "enabled state", [](Menus&, MenuNode& node) -> PluginReply { return json(node.enabled); },
        false);
  field("set_enabled", not_menu, "enabled state", [](Menus& m, MenuNode& node) -> PluginReply {
    auto enabled = bool_arg(m.call, "enabled");
    if (!enabled) return std::move(enabled).take_error();
    node.enabled = *enabled;
    return json(nullptr);
  }, true);
  field("is_checked", check, "check mark", [](Menus&, MenuNode& node) -> PluginReply { return json(node.checked); }, false);
  field("set_checked", check, "check mark", [](Menus& m, MenuNode& node) -> PluginReply {
    auto checked = bool_arg(m.call, "checked");
    if (!checked) return std::move(checked).take_error();
    node.checked = *checked;
    return json(nullptr);
  }, true);
  field("set_accelerator", shortcut, "accelerator", [](Menus& m, MenuNode& node) -> PluginReply {
    auto accelerator = accelerator_value(m.call, member(m.call.args, "accelerator"));
    if (!accelerator) return std::move(accelerator).take_error();
    node.accelerator = std::move(*accelerator);
    return json(nullptr);
  }, true);
  field("set_icon", icon, "icon", [](Menus& m, MenuNode& node) -> PluginReply {
    auto image = image_value(m.call, "icon", member(m.call.args, "icon"), m.resources);
    if (!image) return std::move(image).take_error();
    node.icon = std::move(*image);
    return json(nullptr);
  }, true);
}

}  // namespace murmex::plugins
