// The operating-system services the program relies on, behind small
// interfaces. Each has a simulated implementation (sim/) used by tests and a
// Linux one (linux/). Nothing here may rule out a Windows implementation.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

// Declared in their own headers (audio.h, events.h, registry.h,
// process_launcher.h, resources.h, input_hooks.h, global_shortcuts.h,
// window_host.h, window_focus.h, clipboard.h, key_synthesis.h, ui_automation.h,
// raw_input.h, local_time.h, desktop_shell.h, web_content.h, window_control.h,
// message_dialog.h, page_relay.h, file_dialog.h, page_menus.h, file_watcher.h,
// update_installer.h).
class AudioHost;
class EventSink;
class Registry;
class ProcessLauncher;
class ResourceLocator;
class InputHooks;
class GlobalShortcutService;
class WindowHost;
class WindowFocus;
class Clipboard;
class KeySynthesizer;
class UiAutomation;
class RawInputSource;
class LocalTime;
class TrayHost;
class EventLoop;
class SingleInstance;
class DeepLinks;
class Autostart;
class WebContent;
class WindowControl;
class MessageDialog;
class PageRelay;
class FileDialog;
class PageMenus;
class FileWatcher;
class UpdateInstaller;

// Per-user folders for an application identifier ("com.murmex.app").
class PathService {
 public:
  virtual ~PathService() = default;
  virtual Result<std::filesystem::path> app_data_dir(std::string_view identifier) const = 0;
  virtual Result<std::filesystem::path> app_log_dir(std::string_view identifier) const = 0;
  // The user's profile folder (the home folder; on Windows the profile known folder).
  virtual Result<std::filesystem::path> home_dir() const = 0;
};

// The running program itself.
class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual Result<std::filesystem::path> executable_path() const = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The user's preferred user-interface languages, most preferred first, as the
// system names them ("en-US", "zh_TW"). An entry that is not valid text is left out.
class LocaleService {
 public:
  virtual ~LocaleService() = default;
  virtual Result<std::vector<std::string>> preferred_ui_languages() const = 0;
};

// Protection of secrets at rest for the current user (the counterpart of the
// Windows per-user data protection). `protect` returns opaque bytes.
class SecretProtection {
 public:
  virtual ~SecretProtection() = default;
  virtual Result<std::string> protect(std::string_view plain) const = 0;
  virtual Result<std::string> unprotect(std::string_view protected_bytes) const = 0;
};

// Stand-ins for a service this system does not offer. Each answers every call
// the way the interface describes for "not available here": an error that says
// so, or where "nothing" is a proper answer (an unset variable, a missing
// registry value, an event with no window to show it) that answer.
std::shared_ptr<PathService> unsupported_paths();
std::shared_ptr<ProcessInfo> unsupported_process();
std::shared_ptr<Environment> unsupported_environment();
std::shared_ptr<LocaleService> unsupported_locale();
std::shared_ptr<SecretProtection> unsupported_secrets();
std::shared_ptr<AudioHost> unsupported_audio();
std::shared_ptr<EventSink> unsupported_events();
std::shared_ptr<Registry> unsupported_registry();
std::shared_ptr<ProcessLauncher> unsupported_launcher();
std::shared_ptr<ResourceLocator> unsupported_resources();
std::shared_ptr<InputHooks> unsupported_input_hooks();
std::shared_ptr<GlobalShortcutService> unsupported_global_shortcuts();
std::shared_ptr<WindowHost> unsupported_windows();
std::shared_ptr<WindowFocus> unsupported_window_focus();
std::shared_ptr<Clipboard> unsupported_clipboard();
std::shared_ptr<KeySynthesizer> unsupported_key_synthesis();
std::shared_ptr<UiAutomation> unsupported_ui_automation();
std::shared_ptr<RawInputSource> unsupported_raw_input();
// UTC: without a zone the local time is taken as UTC.
std::shared_ptr<LocalTime> unsupported_local_time();
std::shared_ptr<TrayHost> unsupported_tray();
std::shared_ptr<EventLoop> unsupported_event_loop();
// Every launch is the only one.
std::shared_ptr<SingleInstance> unsupported_single_instance();
std::shared_ptr<DeepLinks> unsupported_deep_links();
std::shared_ptr<Autostart> unsupported_autostart();
// No web views: pages are never loaded and no call arrives.
std::shared_ptr<WebContent> unsupported_web_content();
std::shared_ptr<WindowControl> unsupported_window_control();
std::shared_ptr<MessageDialog> unsupported_message_dialog();
// Page events reach no other page.
std::shared_ptr<PageRelay> unsupported_page_relay();
// No dialog can be shown: nothing is ever picked.
std::shared_ptr<FileDialog> unsupported_file_dialog();
// Pages get no menus or tray icons; images are not decoded.
std::shared_ptr<PageMenus> unsupported_page_menus();
// Nothing can be watched.
std::shared_ptr<FileWatcher> unsupported_file_watcher();
// Refuses every package: "installing updates is not supported on this platform".
std::shared_ptr<UpdateInstaller> unsupported_update_installer();

// Everything a subsystem may ask of the platform, in one bundle. Every member
// is set: a service the system lacks is its stand-in above, never null, so no
// caller checks. A new member needs its stand-in here and in
// fill_absent_services.
struct Platform {
  std::shared_ptr<PathService> paths = unsupported_paths();
  std::shared_ptr<ProcessInfo> process = unsupported_process();
  std::shared_ptr<Environment> environment = unsupported_environment();
  std::shared_ptr<LocaleService> locale = unsupported_locale();
  std::shared_ptr<SecretProtection> secrets = unsupported_secrets();
  std::shared_ptr<AudioHost> audio = unsupported_audio();
  std::shared_ptr<EventSink> events = unsupported_events();
  std::shared_ptr<Registry> registry = unsupported_registry();
  std::shared_ptr<ProcessLauncher> launcher = unsupported_launcher();
  std::shared_ptr<ResourceLocator> resources = unsupported_resources();
  std::shared_ptr<InputHooks> input_hooks = unsupported_input_hooks();
  std::shared_ptr<GlobalShortcutService> global_shortcuts = unsupported_global_shortcuts();
  std::shared_ptr<WindowHost> windows = unsupported_windows();
  std::shared_ptr<WindowFocus> window_focus = unsupported_window_focus();
  std::shared_ptr<Clipboard> clipboard = unsupported_clipboard();
  std::shared_ptr<KeySynthesizer> key_synthesis = unsupported_key_synthesis();
  std::shared_ptr<UiAutomation> ui_automation = unsupported_ui_automation();
  std::shared_ptr<RawInputSource> raw_input = unsupported_raw_input();
  std::shared_ptr<LocalTime> local_time = unsupported_local_time();
  std::shared_ptr<TrayHost> tray = unsupported_tray();
  std::shared_ptr<EventLoop> event_loop = unsupported_event_loop();
  std::shared_ptr<SingleInstance> single_instance = unsupported_single_instance();
  std::shared_ptr<DeepLinks> deep_links = unsupported_deep_links();
  std::shared_ptr<Autostart> autostart = unsupported_autostart();
  std::shared_ptr<WebContent> web = unsupported_web_content();
  std::shared_ptr<WindowControl> window_control = unsupported_window_control();
  std::shared_ptr<MessageDialog> message_dialog = unsupported_message_dialog();
  std::shared_ptr<PageRelay> page_relay = unsupported_page_relay();
  std::shared_ptr<FileDialog> file_dialog = unsupported_file_dialog();
  std::shared_ptr<PageMenus> page_menus = unsupported_page_menus();
  std::shared_ptr<FileWatcher> file_watcher = unsupported_file_watcher();
  std::shared_ptr<UpdateInstaller> update_installer = unsupported_update_installer();
};

// Puts the stand-in in place of every member that was set to null, so a bundle
// assembled by hand keeps the promise above.
void fill_absent_services(Platform& platform);

}  // namespace murmex::platform
