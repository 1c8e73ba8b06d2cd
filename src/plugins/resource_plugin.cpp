// Closing a resource the pages hold by id (a file, a menu, an image).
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

}  // namespace murmex::plugins
