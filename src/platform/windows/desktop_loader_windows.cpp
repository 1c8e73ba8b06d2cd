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
#include "platform/system_platform.h"
#include "platform/windows/webview2_pages.h"
#include "platform/windows/win32_desktop.h"
#include "platform/windows/win32_windows.h"
#include "platform/windows/windows_main_thread.h"
#include "platform/windows/windows_services.h"

namespace murmex::platform {

namespace {

// The single instance until the named-pipe one (same user, same session,
// the command line handed over) is wired here: every launch counts as the
// only one.
std::shared_ptr<SingleInstance> windows_single_instance(const DesktopLaunch&) { return unsupported_single_instance(); }

}  // namespace

Result<Platform> make_desktop_platform(const DesktopLaunch& launch) {
  using namespace windows;
  Platform platform = make_system_platform(launch.identifier);
  platform.single_instance = windows_single_instance(launch);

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

  auto exe = platform.process->executable_path();
  if (!exe) return std::move(exe).take_error();
  PostToMain post = [main = *main](std::function<void()> job) { return main->post(std::move(job)); };
  if (auto input = add_desktop_input_services(platform, launch, utf8_path(exe->stem()), post); !input)
    return make_error("the desktop's input services cannot start: {}", input.error());

  // ---- the desktop's other back ends -------------------------------------
  // Each comes as a factory of its own file in this folder, wired here over
  // `*main`, `*windows` and `post`: the tray, page menus and file dialog; the
  // single instance (above, windows_single_instance), file watcher and update
  // installer; UI Automation, window focus and raw input; the WASAPI audio.
  // Until then the bundle keeps the stand-ins that say they are missing.
  // ---------------------------------------------------------------------------

  return platform;
}

}  // namespace murmex::platform
