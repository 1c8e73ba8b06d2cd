// The remaining granted plugins: web views, global shortcuts, open resources,
// and the macOS permission probes this system has no counterpart for.
#include "platform/global_shortcuts.h"
#include "platform/window_control.h"
#include "platform/window_host.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "plugins/resource_table.h"

namespace murmex::plugins {

using nlohmann::json;

void add_resource_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources) {
  add_command(table, "resources", "close", [resources](const PluginCall& call) -> PluginReply {
    auto id = u64_arg(call, "rid");
    if (!id) return std::move(id).take_error();
    if (!resources->close(*id)) return make_error("resource id {} is invalid", *id);
    return json(nullptr);
  });
}

void add_other_commands(bridge::PluginCommandTable& table) {
  auto refuse = [](const PluginCall& call) -> PluginReply { return not_supported(call.key); };

  // Every window holds one web view of its own label.
  add_command(table, "webview", "get_all_webviews", [](const PluginCall& call) -> PluginReply {
    json out = json::array();
    for (const auto& label : call.app.platform().windows->window_labels())
      out.push_back({{"label", label}, {"windowLabel", label}});
    return out;
  });
  add_command(table, "webview", "webview_position", [](const PluginCall&) -> PluginReply { return json{{"x", 0}, {"y", 0}}; });
  add_command(table, "webview", "webview_size", [](const PluginCall& call) -> PluginReply {
    auto state = call.app.platform().window_control->window_state(call.window.window);
    if (!state) return std::move(state).take_error();
    return json{{"width", state->inner_size.width}, {"height", state->inner_size.height}};
  });
  // The calling page's own web view; builds without developer tools (all but
  // debug builds) refuse.
  add_command(table, "webview", "internal_toggle_devtools", [](const PluginCall& call) -> PluginReply {
    if (auto done = call.app.platform().window_control->toggle_devtools(call.window.window); !done)
      return std::move(done).take_error();
    return json(nullptr);
  });

  add_command(table, "global-shortcut", "is_registered", [](const PluginCall& call) -> PluginReply {
    auto text = string_arg(call, "shortcut");
    if (!text) return std::move(text).take_error();
    auto hotkey = platform::parse_shell_hotkey(*text);
    if (!hotkey) return std::move(hotkey).take_error();
    return json(call.app.platform().global_shortcuts->is_registered(*hotkey));
  });
  // A page has no way to receive the presses, and the hotkeys registered are
  // the program's own bindings, which only the shortcut settings change.
  for (auto command : {"register", "unregister", "unregister_all"}) add_command(table, "global-shortcut", command, refuse);

  // macOS permission probes: there is no such permission system here.
  for (auto command : {"check_accessibility_permission", "check_camera_permission", "check_full_disk_access_permission",
                       "check_input_monitoring_permission", "check_microphone_permission",
                       "check_screen_recording_permission", "request_accessibility_permission",
                       "request_camera_permission", "request_full_disk_access_permission",
                       "request_input_monitoring_permission", "request_microphone_permission",
                       "request_screen_recording_permission"})
    add_command(table, "macos-permissions", command, refuse);
}

}  // namespace murmex::plugins
