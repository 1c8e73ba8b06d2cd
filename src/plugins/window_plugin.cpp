// "plugin:window|...": the page's own window. A page changes only the window
// it lives in (every page asks by its own label); it may read the state of any
// of the program's windows.
#include <cmath>

#include "platform/window_control.h"
#include "platform/window_host.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;

Result<std::string> target_label(const PluginCall& call) {
  auto label = optional_string_arg(call, "label");
  if (!label) return std::move(label).take_error();
  return label->value_or(call.window.window);
}

// The window a changing command acts on: the caller's own.
Result<std::string> own_label(const PluginCall& call) {
  auto label = target_label(call);
  if (!label) return label;
  if (*label != call.window.window)
    return make_error("window {} may not change window {}", call.window.window, *label);
  return label;
}

using StateReader = std::function<json(const platform::WindowState&)>;

PluginHandler query(StateReader read) {
  return [read = std::move(read)](const PluginCall& call) -> PluginReply {
    auto label = target_label(call);
    if (!label) return std::move(label).take_error();
    auto state = call.app.platform().window_control->window_state(*label);
    if (!state) return std::move(state).take_error();
    return read(*state);
  };
}

using Change = std::function<Status(const PluginCall&, const std::string& label)>;

PluginHandler change(Change apply) {
  return [apply = std::move(apply)](const PluginCall& call) -> PluginReply {
    auto label = own_label(call);
    if (!label) return std::move(label).take_error();
    if (auto done = apply(call, *label); !done) return std::move(done).take_error();
    return json(nullptr);
  };
}

// {"Logical": {"width", "height"}} or {"Physical": {...}}, in logical pixels.
Result<platform::LogicalSize> size_value(const PluginCall& call, const json& value, const std::string& label) {
  auto read = [](const json& size) -> std::optional<platform::LogicalSize> {
    const auto& width = member(size, "width");
    const auto& height = member(size, "height");
    if (!width.is_number() || !height.is_number()) return std::nullopt;
    platform::LogicalSize out{width.get<double>(), height.get<double>()};
    if (!std::isfinite(out.width) || !std::isfinite(out.height) || out.width < 0 || out.height < 0) return std::nullopt;
    return out;
  };
  if (auto logical = read(member(value, "Logical"))) return *logical;
  if (auto physical = read(member(value, "Physical"))) {
    auto scale = call.app.platform().windows->window_scale_factor(label);
    if (!scale) return std::move(scale).take_error();
    return platform::LogicalSize{physical->width / *scale, physical->height / *scale};
  }
  return make_error("invalid args `value` for command `{}`: expected a logical or physical size", call.key);
}

json monitor_json(const platform::Monitor& monitor) {
  json size = {{"width", monitor.width}, {"height", monitor.height}};
  json position = {{"x", monitor.x}, {"y", monitor.y}};
  return {{"name", nullptr}, {"size", size}, {"position", position}, {"scaleFactor", monitor.scale_factor},
          {"workArea", {{"position", position}, {"size", size}}}};
}

json optional_monitor(const std::optional<platform::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : json(nullptr);
}

bool contains(const platform::Monitor& monitor, std::int64_t x, std::int64_t y) {
  return x >= monitor.x && y >= monitor.y && x < std::int64_t(monitor.x) + monitor.width &&
         y < std::int64_t(monitor.y) + monitor.height;
}

std::optional<platform::Monitor> monitor_at(const platform::WindowHost& windows, std::int64_t x, std::int64_t y) {
  for (const auto& monitor : windows.monitors())
    if (contains(monitor, x, y)) return monitor;
  return std::nullopt;
}

}  // namespace

void add_window_commands(bridge::PluginCommandTable& table) {
  auto add = [&table](std::string_view command, PluginHandler handler) {
    add_command(table, "window", command, std::move(handler));
  };
  auto control = [](const PluginCall& call) -> platform::WindowControl& { return *call.app.platform().window_control; };
  auto host = [](const PluginCall& call) -> platform::WindowHost& { return *call.app.platform().windows; };

  add("hide", change([host](const PluginCall& call, const std::string& label) { return host(call).hide_window(label); }));
  add("set_focus", change([host](const PluginCall& call, const std::string& label) { return host(call).focus_window(label); }));
  add("minimize", change([control](const PluginCall& call, const std::string& label) { return control(call).minimize(label); }));
  add("maximize", change([control](const PluginCall& call, const std::string& label) {
        return control(call).set_maximized(label, true);
      }));
  add("unmaximize", change([control](const PluginCall& call, const std::string& label) {
        return control(call).set_maximized(label, false);
      }));
  auto toggle = change([control](const PluginCall& call, const std::string& label) -> Status {
    auto state = control(call).window_state(label);
    if (!state) return std::move(state).take_error();
    return control(call).set_maximized(label, !state->maximized);
  });
  add("toggle_maximize", toggle);
  add("internal_toggle_maximize", toggle);
  add("set_always_on_top", change([control](const PluginCall& call, const std::string& label) -> Status {
        auto on = bool_arg(call, "value");
        if (!on) return std::move(on).take_error();
        return control(call).set_always_on_top(label, *on);
      }));
  add("set_resizable", change([control](const PluginCall& call, const std::string& label) -> Status {
        auto on = bool_arg(call, "value");
        if (!on) return std::move(on).take_error();
        return control(call).set_resizable(label, *on);
      }));
  add("set_size", change([host](const PluginCall& call, const std::string& label) -> Status {
        auto size = size_value(call, member(call.args, "value"), label);
        if (!size) return std::move(size).take_error();
        return host(call).set_window_size(label, *size);
      }));
  add("set_min_size", change([control](const PluginCall& call, const std::string& label) -> Status {
        const auto& value = member(call.args, "value");
        if (value.is_null()) return control(call).set_min_size(label, std::nullopt);
        auto size = size_value(call, value, label);
        if (!size) return std::move(size).take_error();
        return control(call).set_min_size(label, *size);
      }));
  add("start_dragging", change([control](const PluginCall& call, const std::string& label) {
        return control(call).start_dragging(label);
      }));

  add("is_maximized", query([](const auto& s) { return json(s.maximized); }));
  add("is_minimized", query([](const auto& s) { return json(s.minimized); }));
  add("is_fullscreen", query([](const auto& s) { return json(s.fullscreen); }));
  add("is_focused", query([](const auto& s) { return json(s.focused); }));
  add("is_decorated", query([](const auto& s) { return json(s.decorated); }));
  add("is_always_on_top", query([](const auto& s) { return json(s.always_on_top); }));
  add("is_resizable", query([](const auto& s) { return json(s.resizable); }));
  add("is_maximizable", query([](const auto& s) { return json(s.maximizable); }));
  add("is_minimizable", query([](const auto& s) { return json(s.minimizable); }));
  add("is_closable", query([](const auto& s) { return json(s.closable); }));
  add("is_enabled", query([](const auto& s) { return json(s.enabled); }));
  add("title", query([](const auto& s) { return json(s.title); }));
  add("theme", query([](const auto& s) { return json(s.theme == platform::WindowTheme::Dark ? "dark" : "light"); }));
  add("inner_size", query([](const auto& s) { return json{{"width", s.inner_size.width}, {"height", s.inner_size.height}}; }));
  auto position = query([](const auto& s) { return json{{"x", s.x}, {"y", s.y}}; });
  add("inner_position", position);
  add("outer_position", position);

  add("is_visible", [host](const PluginCall& call) -> PluginReply {
    auto label = target_label(call);
    if (!label) return std::move(label).take_error();
    auto visible = host(call).is_window_visible(*label);
    if (!visible) return std::move(visible).take_error();
    return json(*visible);
  });
  add("outer_size", [host](const PluginCall& call) -> PluginReply {
    auto label = target_label(call);
    if (!label) return std::move(label).take_error();
    auto size = host(call).window_size(*label);
    if (!size) return std::move(size).take_error();
    return json{{"width", size->width}, {"height", size->height}};
  });
  add("scale_factor", [host](const PluginCall& call) -> PluginReply {
    auto label = target_label(call);
    if (!label) return std::move(label).take_error();
    auto scale = host(call).window_scale_factor(*label);
    if (!scale) return std::move(scale).take_error();
    return json(*scale);
  });
  add("get_all_windows", [host](const PluginCall& call) -> PluginReply { return json(host(call).window_labels()); });
  add("available_monitors", [host](const PluginCall& call) -> PluginReply {
    json out = json::array();
    for (const auto& monitor : host(call).monitors()) out.push_back(monitor_json(monitor));
    return out;
  });
  add("primary_monitor", [host](const PluginCall& call) -> PluginReply { return optional_monitor(host(call).primary_monitor()); });
  add("current_monitor", [host, control](const PluginCall& call) -> PluginReply {
    auto label = target_label(call);
    if (!label) return std::move(label).take_error();
    auto state = control(call).window_state(*label);
    if (!state) return std::move(state).take_error();
    return optional_monitor(monitor_at(host(call), state->x, state->y));
  });
  add("monitor_from_point", [host](const PluginCall& call) -> PluginReply {
    const auto& x = member(call.args, "x");
    const auto& y = member(call.args, "y");
    if (!x.is_number() || !y.is_number())
      return make_error("invalid args `x` for command `{}`: expected a point", call.key);
    auto px = x.get<double>(), py = y.get<double>();
    // Far outside any desktop (and outside what an integer holds): no monitor.
    if (!(std::abs(px) < 1e12) || !(std::abs(py) < 1e12)) return json(nullptr);
    return optional_monitor(monitor_at(host(call), std::int64_t(std::floor(px)), std::int64_t(std::floor(py))));
  });
  add("cursor_position", [host](const PluginCall& call) -> PluginReply {
    auto point = host(call).cursor_position();
    if (!point) return make_error("the pointer position cannot be read");
    return json{{"x", point->x}, {"y", point->y}};
  });
}

}  // namespace murmex::plugins
