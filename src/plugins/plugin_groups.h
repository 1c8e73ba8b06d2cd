// The plugin commands by plugin, each group adding its rows to the table.
#pragma once

#include <memory>

#include "bridge/bridge.h"

namespace murmex::plugins {

void add_window_commands(bridge::PluginCommandTable& table);
void add_event_commands(bridge::PluginCommandTable& table);
void add_app_commands(bridge::PluginCommandTable& table);        // app, process, autostart
void add_dialog_commands(bridge::PluginCommandTable& table);
void add_opener_commands(bridge::PluginCommandTable& table);
void add_path_commands(bridge::PluginCommandTable& table);
struct ResourceTable;
void add_fs_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources);
void add_store_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources);
void add_resource_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources);
struct PageMenuState;
void add_menu_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources,
                       std::shared_ptr<PageMenuState> state);
void add_tray_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources,
                       std::shared_ptr<PageMenuState> state);
void add_image_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources);
void add_webview_commands(bridge::PluginCommandTable& table);
void add_global_shortcut_commands(bridge::PluginCommandTable& table);
// Granted to the pages, but this system has no such facility: refused.
void add_macos_permission_commands(bridge::PluginCommandTable& table);

}  // namespace murmex::plugins
