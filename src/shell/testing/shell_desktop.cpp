#include "shell/testing/shell_desktop.h"

#include <gtest/gtest.h>

#include "settings/settings_service.h"

namespace murmex::shell::testing {

ShellDesktop::ShellDesktop() {
  desktop->set_data_root(scratch.path() / "roaming");
  desktop->set_log_root(scratch.path() / "local");
  desktop->set_home_dir(scratch.path() / "home");
  resources = std::make_shared<platform::sim::SimResources>(murmex::test_support::source_dir());
  app = std::make_unique<AppHandle>(platform(), clock, stores);
  windows->set_monitors({{0, 0, 1920, 1080, 1.0}});
}

ShellDesktop::~ShellDesktop() {
  shell->on_open_urls(nullptr);
  web->handle_calls(nullptr);
}

platform::Platform ShellDesktop::platform() const {
  auto platform = platform::sim::make_platform(desktop);
  platform.windows = windows;
  platform.tray = shell;
  platform.event_loop = shell;
  platform.single_instance = shell;
  platform.deep_links = shell;
  platform.autostart = autostart;
  platform.events = events;
  platform.clipboard = clipboard;
  platform.resources = resources;
  platform.web = web;
  platform.registry = registry;
  platform.page_relay = relay;
  platform.file_watcher = watcher;
  return platform;
}

void ShellDesktop::settings(const std::function<void(settings::AppSettings&)>& change) const {
  ASSERT_TRUE(settings::update_settings(*app, [&](settings::AppSettings& s) { change(s); }));
}

}  // namespace murmex::shell::testing

namespace murmex::shell::testing {

settings::AppSettings ShellDesktop::stored_settings() const { return settings::get_settings(*app); }

}  // namespace murmex::shell::testing
