// The macOS permission probes the pages may call: there is no such
// permission system here, so each is refused as not supported.
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"

namespace murmex::plugins {

void add_macos_permission_commands(bridge::PluginCommandTable& table) {
  auto refuse = [](const PluginCall& call) -> PluginReply { return not_supported(call.key); };
  for (auto command : {"check_accessibility_permission", "check_camera_permission", "check_full_disk_access_permission",
                       "check_input_monitoring_permission", "check_microphone_permission",
                       "check_screen_recording_permission", "request_accessibility_permission",
                       "request_camera_permission", "request_full_disk_access_permission",
                       "request_input_monitoring_permission", "request_microphone_permission",
                       "request_screen_recording_permission"})
    add_command(table, "macos-permissions", command, refuse);
}

}  // namespace murmex::plugins
