// The shell's plugin commands the pages may call ("plugin:window|hide",
// "plugin:fs|read_file"), over the platform services. The bridge serves them
// once the access table (access_table.h) lets a call through; a command the
// table grants but this system has no facility for answers that it is not
// supported on this platform.
#pragma once

#include <memory>

#include "bridge/bridge.h"

namespace murmex::plugins {

// A new table with state of its own (event listeners, open files, stores);
// one per program run.
std::shared_ptr<const bridge::PluginCommandTable> plugin_commands();

}  // namespace murmex::plugins
