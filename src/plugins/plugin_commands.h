// The shell's plugin commands the pages may call ("plugin:window|hide",
// "plugin:fs|read_file"), over the platform services. The bridge serves them
// once the access table (access_table.h) lets a call through; a command the
// table grants but this system has no facility for answers that it is not
// supported on this platform.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/bridge.h"

namespace murmex::plugins {

// A new table with state of its own (event listeners, open files, stores);
// one per program run. `updater_config`: the updater's entry of the
// application configuration (updater_plugin.h); without one the updater
// commands answer that they have none.
std::shared_ptr<const bridge::PluginCommandTable> plugin_commands(std::string_view updater_config = {});

}  // namespace murmex::plugins
