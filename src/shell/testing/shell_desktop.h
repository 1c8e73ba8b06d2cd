// A simulated desktop for the shell's tests: windows and monitors, the shell
// (tray, main thread), the pages' events behind the program's listening sink,
// what reaches the pages' channels, file watches, the clipboard, the shipped
// resources and a settings store in a scratch folder, over a manual clock.
#pragma once

#include <functional>
#include <memory>

#include "app_context/app_handle.h"
#include "app_context/kv_store.h"
#include "common/clock.h"
#include "common/testing/instant_clock.h"
#include "common/testing/test_files.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_autostart.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_file_watcher.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_web_content.h"
#include "platform/sim/sim_resources.h"
#include "platform/sim/sim_shell.h"
#include "platform/sim/sim_window_control.h"
#include "platform/sim/sim_windows.h"
#include "settings/app_settings.h"
#include "shell/event_listeners.h"

namespace murmex::shell::testing {

struct ShellDesktop {
  ShellDesktop();
  // Drops the handlers the program left with the simulated shell: they hold
  // copies of the program's handle, which holds the shell.
  ~ShellDesktop();

  // The simulated services as one bundle (what `app` runs on).
  platform::Platform platform() const;
  void settings(const std::function<void(settings::AppSettings&)>& change) const;
  settings::AppSettings stored_settings() const;

  murmex::test_support::ScratchDir scratch{"murmex-shell"};
  std::shared_ptr<test_support::InstantClock> clock = std::make_shared<test_support::InstantClock>();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimWindowHost> windows = std::make_shared<platform::sim::SimWindowHost>();
  std::shared_ptr<platform::sim::SimDesktopShell> shell = std::make_shared<platform::sim::SimDesktopShell>();
  std::shared_ptr<platform::sim::SimAutostart> autostart = std::make_shared<platform::sim::SimAutostart>();
  std::shared_ptr<platform::sim::RecordingEventSink> pages = std::make_shared<platform::sim::RecordingEventSink>();
  std::shared_ptr<ListeningEventSink> events = std::make_shared<ListeningEventSink>(pages);
  std::shared_ptr<platform::sim::SimClipboard> clipboard = std::make_shared<platform::sim::SimClipboard>();
  std::shared_ptr<platform::sim::SimResources> resources;
  std::shared_ptr<platform::sim::SimWebContent> web = std::make_shared<platform::sim::SimWebContent>();
  std::shared_ptr<platform::sim::SimRegistry> registry = std::make_shared<platform::sim::SimRegistry>();
  // What reaches the pages' channels, and the file changes the pages' watches see.
  std::shared_ptr<platform::sim::SimPageRelay> relay = std::make_shared<platform::sim::SimPageRelay>();
  std::shared_ptr<platform::sim::SimFileWatcher> watcher = std::make_shared<platform::sim::SimFileWatcher>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
};

}  // namespace murmex::shell::testing
