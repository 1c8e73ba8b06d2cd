// "plugin:opener|...": addresses the pages hand to the system's handlers,
// inside the opener scope (mail, telephone and web addresses).
#include "platform/process_launcher.h"
#include "plugins/access_table.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "plugins/scope.h"

namespace murmex::plugins {

void add_opener_commands(bridge::PluginCommandTable& table) {
  add_command(table, "opener", "open_url", [](const PluginCall& call) -> PluginReply {
    auto url = string_arg(call, "url");
    if (!url) return std::move(url).take_error();
    auto with = optional_string_arg(call, "with");
    if (!with) return std::move(with).take_error();
    // A named program would run with the page's text; only the system's own handler opens addresses.
    if (with->has_value()) return make_error("{}: opening with a named program is not supported on this platform", call.key);
    if (!url_in_scope(bridge::scopes_for(command_access_table(), "opener", call.entries), *url))
      return make_error("Not allowed to open url {}", *url);
    if (auto opened = call.app.platform().launcher->open_uri(*url); !opened) return std::move(opened).take_error();
    return nlohmann::json(nullptr);
  });
  // The opener's scope holds addresses only: no path is ever in it.
  add_command(table, "opener", "reveal_item_in_dir", [](const PluginCall& call) -> PluginReply {
    return make_error("{}: no path is in the opener's scope", call.key);
  });
}

}  // namespace murmex::plugins
