// The web view plugin: every window holds one web view of its own label.
#include "platform/window_control.h"
#include "platform/window_host.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"

namespace murmex::plugins {

using nlohmann::json;

void add_webview_commands(bridge::PluginCommandTable& table) {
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
}

}  // namespace murmex::plugins
