// The program's pages calling plugin commands through the bridge, with the
// program's plugin table, over the simulated desktop: three windows, a
// resource folder and an application data folder of the test's own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "bridge/bridge.h"
#include "bridge/in_process.h"
#include "common/clock.h"
#include "common/runtime.h"
#include "common/testing/test_files.h"
#include "platform/sim/sim_autostart.h"
#include "platform/sim/sim_page_menus.h"
#include "platform/sim/sim_file_watcher.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_update_installer.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_shell.h"
#include "platform/sim/sim_window_control.h"
#include "platform/sim/sim_windows.h"

namespace murmex::plugins::test_support {

// The gate the pages' calls pass. `Program`: the program's access table, as
// each window meets it. `EveryWindow`: the same table with every plugin
// command it grants any window granted to all three, so that a test can show
// how a command behaves per calling window apart from who may call it.
enum class Gate { Program, EveryWindow };

// `path` as a JSON string, as a page writes it in its arguments and the
// commands reply it: UTF-8, whatever the system's narrow encoding is.
std::string json_path(const std::filesystem::path& path);

struct PluginPages {
  explicit PluginPages(Gate gate = Gate::EveryWindow);
  // With the updater's configuration entry (updater_plugin.h).
  explicit PluginPages(std::string_view updater_config, Gate gate = Gate::EveryWindow);
  ~PluginPages();

  // A page of `window` calls `key` with JSON argument text and waits for the reply.
  bridge::ReplyBody call(std::string key, std::string_view args = "{}", std::string window = "main") const;

  murmex::test_support::ScratchDir dir{"murmex_plugins"};
  std::filesystem::path resources = dir / "resources";
  std::filesystem::path app_data;  // the application data folder, created
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimWindowHost> windows = std::make_shared<platform::sim::SimWindowHost>();
  std::shared_ptr<platform::sim::SimWindowControl> control = std::make_shared<platform::sim::SimWindowControl>(windows);
  std::shared_ptr<platform::sim::SimMessageDialog> dialogs = std::make_shared<platform::sim::SimMessageDialog>();
  std::shared_ptr<platform::sim::SimPageRelay> relay = std::make_shared<platform::sim::SimPageRelay>();
  std::shared_ptr<platform::sim::SimAutostart> autostart = std::make_shared<platform::sim::SimAutostart>();
  std::shared_ptr<platform::sim::SimProcessLauncher> launcher = std::make_shared<platform::sim::SimProcessLauncher>();
  std::shared_ptr<platform::sim::SimDesktopShell> shell = std::make_shared<platform::sim::SimDesktopShell>();
  std::shared_ptr<platform::sim::SimPageMenus> menus = std::make_shared<platform::sim::SimPageMenus>();
  std::shared_ptr<platform::sim::SimFileWatcher> watcher = std::make_shared<platform::sim::SimFileWatcher>();
  std::shared_ptr<platform::sim::SimInput> input = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<platform::sim::SimUpdateInstaller> installer = std::make_shared<platform::sim::SimUpdateInstaller>();
  std::shared_ptr<AppHandle> app;
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(RuntimeOptions{2, 8});
  std::unique_ptr<bridge::Bridge> bridge;
  std::unique_ptr<bridge::InProcessTransport> pages;
};

}  // namespace murmex::plugins::test_support
