// The desktop program's platform on Windows: the system's services and the
// session's, the single instance claimed before anything else, then the
// desktop on the calling thread, which becomes the main thread: its message
// loop, the program's windows with their WebView2 web views, the events and
// page relay, the window control, message boxes and the desktop's input
// services. Without the WebView2 runtime there are no windows to show: the
// start fails with a line that says so.
#include <utility>

#include "common/utf8_path.h"
#include "platform/desktop_platform.h"
#include "platform/process_launcher.h"
#include "platform/system_platform.h"
#include "platform/windows/webview2_pages.h"
#include "platform/windows/win32_desktop.h"
#include "platform/windows/win32_windows.h"
#include "platform/windows/windows_desktop_services.h"
#include "platform/windows/windows_main_thread.h"
#include "platform/windows/windows_shell.h"
#include "platform/windows/windows_services.h"

namespace murmex::platform {

Result<Platform> make_desktop_platform(const DesktopLaunch& launch) {
  using namespace windows;
  Platform platform = make_system_platform(launch.identifier);
  // A launch that hands its command line to the running instance (or could
  // not claim) ends with what the shell's own claim reports; it needs no
  // desktop, and no WebView2 runtime, for that.
  auto loop = std::make_shared<DeferredEventLoop>();
  auto instance = preclaim_single_instance(launch, loop);
  platform.single_instance = instance;
  if (!instance->running()) return platform;

  // The windows' sizes are the monitors' own pixels, each at its own scale.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (auto runtime = webview2_runtime_version(); !runtime)
    return make_error("the desktop cannot start: {}", runtime.error());

  auto main = MainThread::create();
  if (!main) return std::move(main).take_error();
  auto logs = platform.paths->app_log_dir(launch.identifier);
  if (!logs) return make_error("the web views have no folder for their data: {}", logs.error());
  // Beside the logs: the machine's own, not the roaming profile's.
  auto pages = WebView2Pages::create(*main, logs->parent_path() / "webview");
  // A web link the user follows in a window opens where every other address
  // the program hands out does.
  pages->open_links_with(
      [launcher = platform.launcher](std::string_view address) { return launcher->open_uri(address); });
  auto windows = Win32Windows::create(*main, platform.registry, pages->factory());
  if (!windows) return std::move(windows).take_error();

  platform.windows = *windows;
  platform.window_control = *windows;
  platform.events = *windows;
  platform.web = pages;
  platform.page_relay = std::make_shared<Win32PageRelay>(*windows);
  platform.event_loop = std::make_shared<Win32EventLoop>(*main, *windows);
  platform.message_dialog = std::make_shared<Win32MessageBoxes>(*main);
  platform.update_installer = make_update_installer(platform, launch.identifier, platform.event_loop);

  auto exe = platform.process->executable_path();
  if (!exe) return std::move(exe).take_error();
  PostToMain post = [main = *main](std::function<void()> job) { return main->post(std::move(job)); };
  if (auto input = add_desktop_input_services(platform, launch, utf8_path(exe->stem()), post); !input)
    return make_error("the desktop's input services cannot start: {}", input.error());

  // The tray, the pages' menus and tray icons, and the file dialogs; their
  // picks come back to the main thread, which owns the windows.
  // The windows are the main thread's: a look-up from another thread asks it.
  WindowLookup window_of = [main = *main, windows = *windows](std::string_view label) -> HWND {
    auto found = main->call<HWND>([&] { return windows->handle(label); });
    return found ? *found : nullptr;
  };
  if (auto shell = add_shell_services(platform, post, std::move(window_of)); !shell)
    return make_error("the desktop's tray and menus cannot start: {}", shell.error());

  // Later launches that came while the desktop started wait for its loop.
  if (auto bound = loop->bind(platform.event_loop); !bound) return std::move(bound).take_error();
  return platform;
}

}  // namespace murmex::platform
