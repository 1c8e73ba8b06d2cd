#include "plugins/testing/plugin_pages.h"

#include <nlohmann/json.hpp>

#include "bridge/testing/test_commands.h"
#include "brand/brand.h"
#include "common/utf8_path.h"
#include "platform/sim/sim_resources.h"
#include "plugins/access_table.h"
#include "plugins/plugin_commands.h"

namespace murmex::plugins::test_support {
namespace {

bridge::CommandAccessTable every_window_table() {
  auto table = command_access_table();
  const std::vector<std::string> all = {std::string(kMainWindow), std::string(kRecordingOverlay),
                                        std::string(kReviewOverlay)};
  for (auto& [key, entries] : table.allowed) entries = {bridge::AccessEntry{true, {}, all, {}, std::nullopt}};
  return table;
}

}  // namespace

std::string json_path(const std::filesystem::path& path) { return nlohmann::json(utf8_path(path)).dump(); }

PluginPages::PluginPages(Gate gate) : PluginPages(std::string_view(), gate) {}

PluginPages::PluginPages(std::string_view updater_config, Gate gate) {
  std::filesystem::create_directories(resources);
  desktop->set_data_root(dir / "data");
  app_data = dir / "data" / brand::brand().identifier;
  std::filesystem::create_directories(app_data);
  for (auto label : {"main", "recording_overlay", "review_overlay"}) windows->add_window(label, {});

  auto platform = platform::sim::make_platform(desktop);
  platform.windows = windows;
  platform.window_control = control;
  platform.message_dialog = dialogs;
  platform.page_relay = relay;
  platform.autostart = autostart;
  platform.launcher = launcher;
  platform.event_loop = shell;
  platform.single_instance = shell;
  platform.page_menus = menus;
  platform.global_shortcuts = input;
  platform.file_watcher = watcher;
  platform.update_installer = installer;
  platform.resources = std::make_shared<platform::sim::SimResources>(resources);
  app = std::make_shared<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
  bridge = std::make_unique<bridge::Bridge>(app, bridge::test_support::test_command_table(),
                                            gate == Gate::Program ? command_access_table() : every_window_table(),
                                            runtime.get(), plugin_commands(updater_config));
  pages = std::make_unique<bridge::InProcessTransport>(*bridge);
}

PluginPages::~PluginPages() { runtime->shutdown(); }

bridge::ReplyBody PluginPages::call(std::string key, std::string_view args, std::string window) const {
  return pages->call_and_wait(std::move(key), args, std::move(window));
}

}  // namespace murmex::plugins::test_support
