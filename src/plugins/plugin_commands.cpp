#include "plugins/plugin_commands.h"

#include "plugins/menu_model.h"
#include "plugins/plugin_groups.h"
#include "plugins/resource_table.h"
#include "plugins/updater_plugin.h"

namespace murmex::plugins {

std::shared_ptr<const bridge::PluginCommandTable> plugin_commands(std::string_view updater_config) {
  auto table = std::make_shared<bridge::PluginCommandTable>();
  auto resources = std::make_shared<ResourceTable>();
  add_window_commands(*table);
  add_event_commands(*table);
  add_app_commands(*table);
  add_updater_commands(*table, resources, updater_config);
  add_dialog_commands(*table);
  add_opener_commands(*table);
  add_path_commands(*table);
  add_fs_commands(*table, resources);
  add_store_commands(*table, resources);
  add_resource_commands(*table, resources);
  auto menus = std::make_shared<PageMenuState>();
  add_menu_commands(*table, resources, menus);
  add_tray_commands(*table, resources, menus);
  add_image_commands(*table, resources);
  add_webview_commands(*table);
  add_global_shortcut_commands(*table);
  add_macos_permission_commands(*table);
  return table;
}

}  // namespace murmex::plugins
