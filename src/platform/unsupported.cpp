#include <memory>

#include "platform/audio.h"
#include "platform/clipboard.h"
#include "platform/desktop_shell.h"
#include "platform/events.h"
#include "platform/global_shortcuts.h"
#include "platform/input_hooks.h"
#include "platform/key_synthesis.h"
#include "platform/local_time.h"
#include "platform/message_dialog.h"
#include "platform/file_dialog.h"
#include "platform/page_menus.h"
#include "platform/file_watcher.h"
#include "platform/update_installer.h"
#include "platform/page_relay.h"
#include "platform/platform.h"
#include "platform/process_launcher.h"
#include "platform/raw_input.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/ui_automation.h"
#include "platform/web_content.h"
#include "platform/window_control.h"
#include "platform/window_focus.h"
#include "platform/window_host.h"

namespace murmex::platform {
namespace {

class NoPaths final : public PathService {
 public:
  Result<std::filesystem::path> app_data_dir(std::string_view) const override {
    return Error{"the per-user application data folder is not available on this system"};
  }
  Result<std::filesystem::path> app_log_dir(std::string_view) const override {
    return Error{"the per-user log folder is not available on this system"};
  }
  Result<std::filesystem::path> home_dir() const override {
    return Error{"the user's profile folder is not available on this system"};
  }
};

class NoProcess final : public ProcessInfo {
 public:
  Result<std::filesystem::path> executable_path() const override {
    return Error{"the running executable cannot be found on this system"};
  }
};

class NoEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
};

class NoLocale final : public LocaleService {
 public:
  Result<std::vector<std::string>> preferred_ui_languages() const override {
    return Error{"the preferred languages are not available on this system"};
  }
};

class NoSecrets final : public SecretProtection {
 public:
  Result<std::string> protect(std::string_view) const override {
    return Error{"protecting secrets is not available on this system"};
  }
  Result<std::string> unprotect(std::string_view) const override {
    return Error{"protecting secrets is not available on this system"};
  }
};

class NoAudio final : public AudioHost {
 public:
  Result<std::vector<std::shared_ptr<AudioEndpoint>>> active_endpoints() const override {
    return Error{"audio devices are not available on this system"};
  }
  std::shared_ptr<AudioEndpoint> default_endpoint(DataFlow) const override { return nullptr; }
  Status set_default_output_mute(bool) override { return Error{"audio devices are not available on this system"}; }
};

// No window exists to show an event, so there is nothing to fail at.
class NoEvents final : public EventSink {
 public:
  Status emit(EventName, const EventTarget&, std::string) override { return {}; }
};

class NoRegistry final : public Registry {
 public:
  Result<std::optional<RegistryValue>> read_value(RegistryRoot, std::string_view, std::string_view) const override {
    return std::optional<RegistryValue>();
  }
};

class NoLauncher final : public ProcessLauncher {
 public:
  Status spawn_system_program(std::string_view, const std::vector<std::string>&) override {
    return Error{"starting the system's programs is not available on this system"};
  }
  Status open_uri(std::string_view) override { return Error{"opening links is not available on this system"}; }
  Status start_program(const std::filesystem::path&, const std::vector<std::string>&) override {
    return Error{"starting programs is not available on this system"};
  }
  Result<ProgramOutput> run_program(const std::filesystem::path&, const std::vector<std::string>&,
                                    std::chrono::milliseconds) override {
    return Error{"running programs is not available on this system"};
  }
};

class NoResources final : public ResourceLocator {
 public:
  Result<std::filesystem::path> resolve_resource(std::string_view) const override {
    return Error{"the program's resource folder is not known"};
  }
};

constexpr const char* kNoHooks = "system-wide keyboard and mouse hooks are not available on this system";

class NoHookSession final : public InputHookSession {
 public:
  Status install_keyboard_hook(KeyHookProc) override { return Error{kNoHooks}; }
  Status install_mouse_hook(MouseHookProc) override { return Error{kNoHooks}; }
  // Nothing will ever arrive: a loop that pumps anyway is told to end.
  PumpOutcome pump(Clock::Duration) override { return PumpOutcome::Quit; }
  void interrupt() override {}
};

class NoInputHooks final : public InputHooks {
 public:
  std::unique_ptr<InputHookSession> open_session() override { return std::make_unique<NoHookSession>(); }
};

class NoGlobalShortcuts final : public GlobalShortcutService {
 public:
  bool is_registered(const ShellHotkey&) override { return false; }
  Status register_hotkey(const ShellHotkey&, Callback) override {
    return Error{"global shortcuts are not available on this system"};
  }
  Status unregister_hotkey(const ShellHotkey&) override {
    return Error{"global shortcuts are not available on this system"};
  }
};

class NoWindows final : public WindowHost {
 public:
  bool has_window(std::string_view) const override { return false; }
  Result<PhysicalSize> window_size(std::string_view) const override { return Error{kNoWindows}; }
  Result<double> window_scale_factor(std::string_view) const override { return Error{kNoWindows}; }
  Status set_window_position(std::string_view, LogicalPosition) override { return Error{kNoWindows}; }
  std::optional<Monitor> monitor_under_cursor() const override { return std::nullopt; }
  std::vector<std::string> window_labels() const override { return {}; }
  Result<bool> is_window_visible(std::string_view) const override { return Error{kNoWindows}; }
  Status unminimize_window(std::string_view) override { return Error{kNoWindows}; }
  Status show_window(std::string_view) override { return Error{kNoWindows}; }
  Status focus_window(std::string_view) override { return Error{kNoWindows}; }
  Status create_window(const WindowOptions&) override { return Error{kNoWindows}; }
  void set_window_icon(WindowIcon) override {}
  Status set_window_size(std::string_view, LogicalSize) override { return Error{kNoWindows}; }
  Status hide_window(std::string_view) override { return Error{kNoWindows}; }
  Status raise_topmost(std::string_view) override { return Error{kNoWindows}; }
  std::vector<Monitor> monitors() const override { return {}; }
  std::optional<Monitor> primary_monitor() const override { return std::nullopt; }
  std::optional<CursorPoint> cursor_position() const override { return std::nullopt; }
  // No window exists to have events.
  void on_window_event(WindowEventHandler) override {}

 private:
  static constexpr const char* kNoWindows = "windows are not available on this system";
};

// No window exists: none is in front, and none can be brought there.
class NoWindowFocus final : public WindowFocus {
 public:
  WindowHandle foreground_window() const override { return 0; }
  bool window_exists(WindowHandle) const override { return false; }
  WindowHandle focused_control(WindowHandle) const override { return 0; }
  bool bring_to_foreground(WindowHandle) override { return false; }
};

class NoClipboard final : public Clipboard {
 public:
  Result<std::string> read_text() override { return Error{"the clipboard is not available on this system"}; }
  Status write_text(std::string_view) override { return Error{"the clipboard is not available on this system"}; }
  Result<ClipboardContents> snapshot() override { return Error{"the clipboard is not available on this system"}; }
  Status restore(const ClipboardContents&) override { return Error{"the clipboard is not available on this system"}; }
};

class NoKeySynthesis final : public KeySynthesizer {
 public:
  Status type_text(std::string_view) override { return Error{kNoKeys}; }
  Status press(std::uint16_t) override { return Error{kNoKeys}; }
  Status release(std::uint16_t) override { return Error{kNoKeys}; }
  Status click(std::uint16_t) override { return Error{kNoKeys}; }
  Status with_modifiers_cleared(const std::function<Status()>&) override { return Error{kNoKeys}; }

 private:
  static constexpr const char* kNoKeys = "keyboard input synthesis is not available on this system";
};

class NoUiAutomation final : public UiAutomation {
 public:
  Result<std::unique_ptr<UiaSession>> open_session(std::uint32_t) override {
    return Error{"UI Automation is not available on this system"};
  }
};

constexpr const char* kNoRawInput = "raw keyboard and mouse input is not available on this system";

class NoRawInput final : public RawInputSource {
 public:
  Result<std::unique_ptr<RawInputSession>> open_raw_session() override { return Error{kNoRawInput}; }
  Status post_quit(std::uint32_t) override { return Error{kNoRawInput}; }
  std::optional<char16_t> key_to_text(std::uint16_t, std::uint16_t, const KeyStateTable&) override {
    return std::nullopt;
  }
  bool key_down(std::uint16_t) const override { return false; }
};

constexpr const char* kNoShell = "the desktop shell is not available on this system";

class NoTray final : public TrayHost {
 public:
  Result<TrayImage> load_image(const std::filesystem::path&) const override { return Error{kNoShell}; }
  Status create_tray(TrayOptions) override { return Error{kNoShell}; }
  Status set_tray_icon(TrayImage) override { return Error{kNoShell}; }
  Status set_tray_menu(Menu) override { return Error{kNoShell}; }
  Status set_tray_tooltip(std::string) override { return Error{kNoShell}; }
  Status set_tray_visible(bool) override { return Error{kNoShell}; }
};

// Without an event loop nothing can run on a main thread; an exit request
// has nobody to end, and no page hears a log line.
class NoEventLoop final : public EventLoop {
 public:
  Status post(std::function<void()>) override { return Error{kNoShell}; }
  int run() override { return 1; }
  void request_exit(int) override {}
  Status send_log_line(std::string_view, int) override { return {}; }
};

// Every launch counts as the only one.
class NoSingleInstance final : public SingleInstance {
 public:
  Result<bool> claim(const std::vector<std::string>&, const std::filesystem::path&, SecondLaunch) override {
    return true;
  }
  void release() override {}
  Result<bool> resume() override { return true; }
};

class NoDeepLinks final : public DeepLinks {
 public:
  std::optional<std::string> registered_command(std::string_view) const override { return std::nullopt; }
  Status register_scheme(std::string_view, const std::filesystem::path&) override { return Error{kNoShell}; }
  Result<std::vector<std::string>> launch_urls() const override { return std::vector<std::string>{}; }
  void on_open_urls(std::function<void(std::vector<std::string>)>) override {}
};

class NoAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() const override { return false; }
  Status enable() override { return Error{kNoShell}; }
  Status disable() override { return {}; }
};

class NoWebContent final : public WebContent {
 public:
  void serve_assets(WebAssetSource) override {}
  void serve_files(WebFileResolver) override {}
  void handle_calls(PageCallHandler) override {}
};

class NoWindowControl final : public WindowControl {
 public:
  Result<WindowState> window_state(std::string_view) const override { return Error{kNoShell}; }
  Status minimize(std::string_view) override { return Error{kNoShell}; }
  Status set_maximized(std::string_view, bool) override { return Error{kNoShell}; }
  Status set_always_on_top(std::string_view, bool) override { return Error{kNoShell}; }
  Status set_resizable(std::string_view, bool) override { return Error{kNoShell}; }
  Status set_min_size(std::string_view, std::optional<LogicalSize>) override { return Error{kNoShell}; }
  Status start_dragging(std::string_view) override { return Error{kNoShell}; }
  Status toggle_devtools(std::string_view) override { return Error{kNoShell}; }
};

class NoMessageDialog final : public MessageDialog {
 public:
  Result<bool> confirm(const MessageBox&) override { return Error{kNoShell}; }
  Status show(const MessageBox&) override { return Error{kNoShell}; }
};

class NoPageRelay final : public PageRelay {
 public:
  Status relay(std::string_view, const EventTarget&, std::string) override { return {}; }
};

class NoFileDialog final : public FileDialog {
 public:
  std::optional<PickedItem> pick_file(const std::string&, const std::string&, const std::vector<std::string>&) override {
    return std::nullopt;
  }
  std::optional<PickedItem> pick_save_file(const std::string&, const std::vector<FileFilter>&,
                                           const std::filesystem::path&) override {
    return std::nullopt;
  }
};

class NoPageMenus final : public PageMenus {
 public:
  Result<TrayImage> decode_image(std::string_view) const override { return Error{kNoShell}; }
  Status popup_menu(std::string_view, std::optional<LogicalPosition>, Menu, MenuPick) override { return Error{kNoShell}; }
  Status set_window_menu(std::string_view, std::optional<Menu>, MenuPick) override { return Error{kNoShell}; }
  Status put_tray_icon(std::string_view, const PageTrayIcon&, MenuPick) override { return Error{kNoShell}; }
  Status remove_tray_icon(std::string_view) override { return Error{kNoShell}; }
};

class NoFileWatcher final : public FileWatcher {
 public:
  Result<std::unique_ptr<FileWatch>> watch(const std::vector<std::filesystem::path>&, bool, FileChangeHandler) override {
    return Error{"watching files is not supported on this platform"};
  }
};

class NoUpdateInstaller final : public UpdateInstaller {
 public:
  std::string target() const override { return update_target(); }
  Status install(const UpdatePackage&) override { return Error{"installing updates is not supported on this platform"}; }
};

class UtcLocalTime final : public LocalTime {
 public:
  std::int32_t utc_offset_at(std::int64_t) const override { return 0; }
};

// The stand-ins keep no state, so one of each serves every bundle.
template <typename Interface, typename StandIn>
std::shared_ptr<Interface> shared_stand_in() {
  static const std::shared_ptr<Interface> instance = std::make_shared<StandIn>();
  return instance;
}

template <typename Interface>
void fill(std::shared_ptr<Interface>& member, std::shared_ptr<Interface> (*stand_in)()) {
  if (!member) member = stand_in();
}

}  // namespace

std::shared_ptr<PathService> unsupported_paths() { return shared_stand_in<PathService, NoPaths>(); }
std::shared_ptr<ProcessInfo> unsupported_process() { return shared_stand_in<ProcessInfo, NoProcess>(); }
std::shared_ptr<Environment> unsupported_environment() { return shared_stand_in<Environment, NoEnvironment>(); }
std::shared_ptr<LocaleService> unsupported_locale() { return shared_stand_in<LocaleService, NoLocale>(); }
std::shared_ptr<SecretProtection> unsupported_secrets() { return shared_stand_in<SecretProtection, NoSecrets>(); }
std::shared_ptr<AudioHost> unsupported_audio() { return shared_stand_in<AudioHost, NoAudio>(); }
std::shared_ptr<EventSink> unsupported_events() { return shared_stand_in<EventSink, NoEvents>(); }
std::shared_ptr<Registry> unsupported_registry() { return shared_stand_in<Registry, NoRegistry>(); }
std::shared_ptr<ProcessLauncher> unsupported_launcher() { return shared_stand_in<ProcessLauncher, NoLauncher>(); }
std::shared_ptr<ResourceLocator> unsupported_resources() { return shared_stand_in<ResourceLocator, NoResources>(); }
std::shared_ptr<InputHooks> unsupported_input_hooks() { return shared_stand_in<InputHooks, NoInputHooks>(); }
std::shared_ptr<GlobalShortcutService> unsupported_global_shortcuts() {
  return shared_stand_in<GlobalShortcutService, NoGlobalShortcuts>();
}
std::shared_ptr<WindowHost> unsupported_windows() { return shared_stand_in<WindowHost, NoWindows>(); }
std::shared_ptr<WindowFocus> unsupported_window_focus() { return shared_stand_in<WindowFocus, NoWindowFocus>(); }
std::shared_ptr<Clipboard> unsupported_clipboard() { return shared_stand_in<Clipboard, NoClipboard>(); }
std::shared_ptr<KeySynthesizer> unsupported_key_synthesis() {
  return shared_stand_in<KeySynthesizer, NoKeySynthesis>();
}

std::shared_ptr<UiAutomation> unsupported_ui_automation() { return shared_stand_in<UiAutomation, NoUiAutomation>(); }
std::shared_ptr<RawInputSource> unsupported_raw_input() { return shared_stand_in<RawInputSource, NoRawInput>(); }
std::shared_ptr<LocalTime> unsupported_local_time() { return shared_stand_in<LocalTime, UtcLocalTime>(); }
std::shared_ptr<TrayHost> unsupported_tray() { return shared_stand_in<TrayHost, NoTray>(); }
std::shared_ptr<EventLoop> unsupported_event_loop() { return shared_stand_in<EventLoop, NoEventLoop>(); }
std::shared_ptr<SingleInstance> unsupported_single_instance() {
  return shared_stand_in<SingleInstance, NoSingleInstance>();
}
std::shared_ptr<DeepLinks> unsupported_deep_links() { return shared_stand_in<DeepLinks, NoDeepLinks>(); }
std::shared_ptr<Autostart> unsupported_autostart() { return shared_stand_in<Autostart, NoAutostart>(); }
std::shared_ptr<WebContent> unsupported_web_content() { return shared_stand_in<WebContent, NoWebContent>(); }
std::shared_ptr<WindowControl> unsupported_window_control() {
  return shared_stand_in<WindowControl, NoWindowControl>();
}
std::shared_ptr<MessageDialog> unsupported_message_dialog() {
  return shared_stand_in<MessageDialog, NoMessageDialog>();
}
std::shared_ptr<PageRelay> unsupported_page_relay() { return shared_stand_in<PageRelay, NoPageRelay>(); }
std::shared_ptr<FileDialog> unsupported_file_dialog() { return shared_stand_in<FileDialog, NoFileDialog>(); }
std::shared_ptr<PageMenus> unsupported_page_menus() { return shared_stand_in<PageMenus, NoPageMenus>(); }
std::shared_ptr<FileWatcher> unsupported_file_watcher() { return shared_stand_in<FileWatcher, NoFileWatcher>(); }
std::shared_ptr<UpdateInstaller> unsupported_update_installer() {
  return shared_stand_in<UpdateInstaller, NoUpdateInstaller>();
}

// Catches a member added to the bundle without a line below.
static_assert(sizeof(Platform) == 32 * sizeof(std::shared_ptr<void>),
              "every member of Platform needs its stand-in filled in here");

void fill_absent_services(Platform& platform) {
  fill(platform.paths, unsupported_paths);
  fill(platform.process, unsupported_process);
  fill(platform.environment, unsupported_environment);
  fill(platform.locale, unsupported_locale);
  fill(platform.secrets, unsupported_secrets);
  fill(platform.audio, unsupported_audio);
  fill(platform.events, unsupported_events);
  fill(platform.registry, unsupported_registry);
  fill(platform.launcher, unsupported_launcher);
  fill(platform.resources, unsupported_resources);
  fill(platform.input_hooks, unsupported_input_hooks);
  fill(platform.global_shortcuts, unsupported_global_shortcuts);
  fill(platform.windows, unsupported_windows);
  fill(platform.window_focus, unsupported_window_focus);
  fill(platform.clipboard, unsupported_clipboard);
  fill(platform.key_synthesis, unsupported_key_synthesis);
  fill(platform.ui_automation, unsupported_ui_automation);
  fill(platform.raw_input, unsupported_raw_input);
  fill(platform.local_time, unsupported_local_time);
  fill(platform.tray, unsupported_tray);
  fill(platform.event_loop, unsupported_event_loop);
  fill(platform.single_instance, unsupported_single_instance);
  fill(platform.deep_links, unsupported_deep_links);
  fill(platform.autostart, unsupported_autostart);
  fill(platform.web, unsupported_web_content);
  fill(platform.window_control, unsupported_window_control);
  fill(platform.message_dialog, unsupported_message_dialog);
  fill(platform.page_relay, unsupported_page_relay);
  fill(platform.file_dialog, unsupported_file_dialog);
  fill(platform.page_menus, unsupported_page_menus);
  fill(platform.file_watcher, unsupported_file_watcher);
  fill(platform.update_installer, unsupported_update_installer);
}

}  // namespace murmex::platform
