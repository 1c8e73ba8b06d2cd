#include "platform/windows/win32_windows.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/log.h"
#include "common/thread.h"
#include "platform/page_script.h"
#include "platform/windows/wide.h"
#include "platform/windows/windows_images.h"

namespace murmex::platform::windows {
namespace {

constexpr wchar_t kWindowClass[] = L"MurmexWindow";
constexpr const char* kWindowsLog = "murmex_app_lib::platform";

// DWM attributes of Windows 10 20H1 and 11 that mingw-w64 10 does not name.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr DWORD kDwmWindowCornerPreference = 33;
constexpr DWORD kDwmBorderColor = 34;
constexpr DWORD kDwmCornerDoNotRound = 1;
constexpr DWORD kDwmCornerRound = 2;
constexpr DWORD kDwmColorNone = 0xFFFFFFFE;

constexpr double kBaseDpi = 96.0;

int scaled(double logical, double scale) { return std::max(1, static_cast<int>(std::lround(logical * scale))); }

double window_scale(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi == 0 ? 1.0 : dpi / kBaseDpi;
}

Monitor describe_monitor(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return {};
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  const double scale =
      SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0 ? dpi_x / kBaseDpi : 1.0;
  const RECT& r = info.rcMonitor;
  return Monitor{r.left, r.top, static_cast<std::uint32_t>(r.right - r.left),
                 static_cast<std::uint32_t>(r.bottom - r.top), scale};
}

}  // namespace

std::string system_app_theme(const Registry& registry) {
  auto value =
      registry.read_value(RegistryRoot::CurrentUser,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "AppsUseLightTheme");
  const bool dark = value && *value && (*value)->kind == RegistryValue::Kind::Dword && (*value)->number == 0;
  return dark ? "Dark" : "Light";
}

struct Win32Windows::Window {
  Win32Windows* owner = nullptr;
  std::string label;
  HWND handle = nullptr;
  std::unique_ptr<PageView> view;
  bool decorated = true;
  bool shadow = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  std::optional<LogicalSize> min_size;
  PhysicalSize reported_size;
  // Until its page is there the window belongs to create_window: a close
  // request then waits.
  bool ready = false;

  ~Window() {
    view.reset();
    if (handle != nullptr) {
      SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
      DestroyWindow(handle);
    }
  }

  DWORD style() const {
    DWORD style = WS_CLIPCHILDREN;
    if (decorated) {
      style |= WS_CAPTION | WS_SYSMENU;
      if (resizable) style |= WS_THICKFRAME;
      if (maximizable && resizable) style |= WS_MAXIMIZEBOX;
    } else {
      style |= WS_POPUP;
    }
    if (minimizable) style |= WS_MINIMIZEBOX;
    return style;
  }

  // The outer size of a client area of `inner` logical pixels at the window's DPI.
  SIZE outer_size(LogicalSize inner) const {
    const double scale = window_scale(handle);
    RECT r{0, 0, scaled(inner.width, scale), scaled(inner.height, scale)};
    AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), GetDpiForWindow(handle));
    return SIZE{r.right - r.left, r.bottom - r.top};
  }

  PhysicalSize client_size() const {
    RECT r{};
    GetClientRect(handle, &r);
    return {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
  }

  void apply_frame_attributes(const std::string& theme) const {
    const BOOL dark = theme == "Dark";
    DwmSetWindowAttribute(handle, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
    if (decorated) return;
    // The overlays: rounded with the system's shadow, or square without a
    // border line where they draw their own.
    const DWORD corners = shadow ? kDwmCornerRound : kDwmCornerDoNotRound;
    DwmSetWindowAttribute(handle, kDwmWindowCornerPreference, &corners, sizeof corners);
    if (!shadow) DwmSetWindowAttribute(handle, kDwmBorderColor, &kDwmColorNone, sizeof kDwmColorNone);
  }

  void apply_style() const {
    SetWindowLongPtrW(handle, GWL_STYLE,
                      static_cast<LONG_PTR>(
                          style() | (GetWindowLongPtrW(handle, GWL_STYLE) & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE))));
    SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

Win32Windows::Win32Windows(std::shared_ptr<MainThread> main, std::shared_ptr<const Registry> registry,
                           PageViewFactory make_view)
    : main_(std::move(main)), registry_(std::move(registry)), make_view_(std::move(make_view)) {}

Result<std::shared_ptr<Win32Windows>> Win32Windows::create(std::shared_ptr<MainThread> main,
                                                           std::shared_ptr<const Registry> registry,
                                                           PageViewFactory make_view) {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &Win32Windows::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return last_error("cannot register the program's window class");
  return std::shared_ptr<Win32Windows>(new Win32Windows(std::move(main), std::move(registry), std::move(make_view)));
}

Win32Windows::~Win32Windows() {
  // Windows belong to the main thread; another thread's last reference
  // leaves them to the process's end.
  if (main_->is_current()) {
    windows_.clear();
    if (icon_ != nullptr) DestroyIcon(icon_);
  } else {
    for (auto& [_, window] : windows_) (void)window.release();
  }
}

Win32Windows::Window* Win32Windows::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

HWND Win32Windows::handle(std::string_view label) const {
  Window* window = find(label);
  return window ? window->handle : nullptr;
}

template <typename T, typename F>
Result<T> Win32Windows::on_window(std::string_view label, F f) const {
  auto result = main_->call<Result<T>>([&]() -> Result<T> {
    Window* window = find(label);
    if (!window) return make_error("no window labelled \"{}\"", label);
    return f(*window);
  });
  if (!result) return std::move(result).take_error();
  return std::move(*result);
}

template <typename F>
Status Win32Windows::change(std::string_view label, F f) {
  auto done = on_window<bool>(label, [&](Window& window) -> Result<bool> {
    if (Status applied = f(window); !applied) return std::move(applied).take_error();
    return true;
  });
  if (!done) return std::move(done).take_error();
  return {};
}

// ---- making a window ---------------------------------------------------------

Status Win32Windows::create_window(const WindowOptions& options) {
  auto result = main_->call<Status>([&] { return create_on_main(options); });
  if (!result) return std::move(result).take_error();
  return *result;
}

Status Win32Windows::create_on_main(const WindowOptions& options) {
  if (find(options.label)) return make_error("a window labelled \"{}\" exists already", options.label);
  if (theme_.empty()) theme_ = system_app_theme(*registry_);
  auto window = std::make_unique<Window>();
  Window& w = *window;
  w.owner = this;
  w.label = options.label;
  w.decorated = options.decorations;
  w.shadow = options.shadow;
  w.resizable = options.resizable;
  w.minimizable = options.minimizable;
  w.maximizable = options.maximizable;
  w.closable = options.closable;
  w.min_size = options.min_inner_size;

  DWORD ex_style = options.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (!options.focusable) ex_style |= WS_EX_NOACTIVATE;
  if (options.always_on_top) ex_style |= WS_EX_TOPMOST;
  // Where the window will sit is not known before it is made: it is made at
  // the system's DPI, then sized and placed at its own.
  const double system_scale = GetDpiForSystem() / kBaseDpi;
  const int x = options.position ? static_cast<int>(std::lround(options.position->x * system_scale)) : CW_USEDEFAULT;
  const int y = options.position ? static_cast<int>(std::lround(options.position->y * system_scale)) : CW_USEDEFAULT;
  const std::wstring title = to_wide(options.title);
  w.handle = CreateWindowExW(ex_style, kWindowClass, title.c_str(), w.style(), x, y, CW_USEDEFAULT, CW_USEDEFAULT,
                             nullptr, nullptr, GetModuleHandleW(nullptr), &w);
  if (w.handle == nullptr) return last_error(fmt::format("cannot make window \"{}\"", options.label));
  if (!options.closable)
    if (HMENU menu = GetSystemMenu(w.handle, FALSE)) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (icon_ != nullptr) {
    SendMessageW(w.handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(w.handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  const double scale = window_scale(w.handle);
  const SIZE outer = w.outer_size(options.inner_size);
  UINT placing = SWP_NOZORDER | SWP_NOACTIVATE;
  if (!options.position) placing |= SWP_NOMOVE;
  SetWindowPos(w.handle, nullptr, options.position ? static_cast<int>(std::lround(options.position->x * scale)) : 0,
               options.position ? static_cast<int>(std::lround(options.position->y * scale)) : 0, outer.cx, outer.cy,
               placing);
  w.apply_frame_attributes(theme_);
  if (options.transparent) {
    // The glass sheet over the whole client area: what the page leaves
    // clear shows what lies behind the window.
    const MARGINS sheet{-1, -1, -1, -1};
    DwmExtendFrameIntoClientArea(w.handle, &sheet);
  }

  // Listed already: the page may call the program while it loads.
  const std::string label = options.label;
  windows_.emplace(label, std::move(window));
  Result<std::unique_ptr<PageView>> view = make_error("no page view is made for window \"{}\"", label);
  try {
    if (make_view_) view = make_view_(w.handle, options);
  } catch (...) {
    view = Error{describe_current_exception()};
  }
  if (!view) {
    windows_.erase(label);
    return make_error("the page of window \"{}\" did not load: {}", label, view.error());
  }
  w.view = std::move(view).value();
  RECT client{};
  GetClientRect(w.handle, &client);
  w.view->fit(client);
  w.reported_size = w.client_size();
  w.ready = true;
  if (options.visible) {
    ShowWindow(w.handle, options.focusable && options.focused ? SW_SHOW : SW_SHOWNA);
    if (options.focusable && options.focused) w.view->focus();
  }
  return {};
}

void Win32Windows::set_window_icon(WindowIcon icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    LOG_WARN(kWindowsLog, "A window icon of {} x {} pixels with {} bytes is not used", icon.width, icon.height,
             icon.rgba.size());
    return;
  }
  (void)main_->call<bool>([&] {
    auto made = icon_from_image(TrayImage{{}, icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}});
    if (!made) {
      LOG_WARN(kWindowsLog, "The window icon cannot be made: {}", made.error());
      return false;
    }
    // The windows made before keep the one they were given: it stays.
    icon_ = made->release();
    return true;
  });
}

// ---- the windows' messages -----------------------------------------------------

LRESULT CALLBACK Win32Windows::procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    // Messages come before CreateWindowExW returns the handle.
    static_cast<Window*>(created->lpCreateParams)->handle = handle;
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(handle, message, wparam, lparam);
  // Nothing may unwind into the system's dispatch.
  try {
    return window->owner->on_message(*window, message, wparam, lparam);
  } catch (...) {
    LOG_ERROR(kWindowsLog, "window \"{}\" failed on message {}: {}", window->label, message,
              describe_current_exception());
    return DefWindowProcW(handle, message, wparam, lparam);
  }
}

LRESULT Win32Windows::on_message(Window& w, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO:
      if (w.min_size) {
        const SIZE least = w.outer_size(*w.min_size);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, least.cx);
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, least.cy);
        return 0;
      }
      break;
    case WM_SIZE: {
      if (wparam == SIZE_MINIMIZED || !w.ready) break;
      RECT client{};
      GetClientRect(w.handle, &client);
      if (w.view) w.view->fit(client);
      const PhysicalSize size = w.client_size();
      if (size != w.reported_size) {
        w.reported_size = size;
        (void)events_.report(WindowEvent::resized(w.label, size));
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // The window crossed to a monitor of another scale: the system's
      // suggestion keeps its logical size.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(w.handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (lparam != 0 && std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0)
        on_theme_setting();
      break;
    case WM_CLOSE: {
      if (!w.ready || !w.closable) return 0;
      // A copy: a close that goes ahead destroys `w`.
      const std::string label = w.label;
      if (events_.report(WindowEvent::close_requested(label))) return 0;
      windows_.erase(label);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(w.handle, message, wparam, lparam);
}

void Win32Windows::on_window_event(WindowEventHandler handler) { events_.set(std::move(handler)); }

void Win32Windows::on_theme_setting() {
  std::string theme = system_app_theme(*registry_);
  // Every window hears the same broadcast; only a real switch is news.
  if (theme == theme_) return;
  theme_ = theme;
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) {
    window->apply_frame_attributes(theme);
    labels.push_back(label);
  }
  for (auto& label : labels) (void)events_.report(WindowEvent::theme_changed(std::move(label), theme));
}

// ---- WindowHost ------------------------------------------------------------------

bool Win32Windows::has_window(std::string_view label) const {
  return main_->call<bool>([&] { return find(label) != nullptr; }).value_or(false);
}

Result<PhysicalSize> Win32Windows::window_size(std::string_view label) const {
  return on_window<PhysicalSize>(label, [](Window& w) -> Result<PhysicalSize> {
    RECT r{};
    if (!GetWindowRect(w.handle, &r)) return last_error("cannot read the window's size");
    return PhysicalSize{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
  });
}

Result<double> Win32Windows::window_scale_factor(std::string_view label) const {
  return on_window<double>(label, [](Window& w) -> Result<double> { return window_scale(w.handle); });
}

Status Win32Windows::set_window_position(std::string_view label, LogicalPosition position) {
  return change(label, [&](Window& w) -> Status {
    const double scale = window_scale(w.handle);
    if (!SetWindowPos(w.handle, nullptr, static_cast<int>(std::lround(position.x * scale)),
                      static_cast<int>(std::lround(position.y * scale)), 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return last_error("cannot move the window");
    return {};
  });
}

std::vector<std::string> Win32Windows::window_labels() const {
  return main_
      ->call<std::vector<std::string>>([&] {
        std::vector<std::string> labels;
        for (const auto& [label, _] : windows_) labels.push_back(label);
        return labels;
      })
      .value_or({});
}

Result<bool> Win32Windows::is_window_visible(std::string_view label) const {
  return on_window<bool>(label, [](Window& w) -> Result<bool> { return IsWindowVisible(w.handle) != FALSE; });
}

Status Win32Windows::unminimize_window(std::string_view label) {
  return change(label, [](Window& w) -> Status {
    if (IsIconic(w.handle)) ShowWindow(w.handle, SW_RESTORE);
    return {};
  });
}

Status Win32Windows::show_window(std::string_view label) {
  return change(label, [](Window& w) -> Status {
    const bool activates = (GetWindowLongPtrW(w.handle, GWL_EXSTYLE) & WS_EX_NOACTIVATE) == 0;
    ShowWindow(w.handle, activates ? SW_SHOW : SW_SHOWNA);
    return {};
  });
}

Status Win32Windows::focus_window(std::string_view label) {
  return change(label, [](Window& w) -> Status {
    ShowWindow(w.handle, SW_SHOW);
    SetForegroundWindow(w.handle);
    if (w.view) w.view->focus();
    return {};
  });
}

Status Win32Windows::set_window_size(std::string_view label, LogicalSize size) {
  return change(label, [&](Window& w) -> Status {
    const SIZE outer = w.outer_size(size);
    if (!SetWindowPos(w.handle, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
      return last_error("cannot resize the window");
    return {};
  });
}

Status Win32Windows::hide_window(std::string_view label) {
  return change(label, [](Window& w) -> Status {
    ShowWindow(w.handle, SW_HIDE);
    return {};
  });
}

Status Win32Windows::raise_topmost(std::string_view label) {
  return change(label, [](Window& w) -> Status {
    // Shown without taking the focus from the window the user types in.
    if (!SetWindowPos(w.handle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW))
      return last_error("cannot raise the window");
    return {};
  });
}

std::vector<Monitor> Win32Windows::monitors() const {
  std::vector<Monitor> out;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<Monitor>*>(data)->push_back(describe_monitor(monitor));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

std::optional<Monitor> Win32Windows::primary_monitor() const {
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (primary == nullptr) return std::nullopt;
  return describe_monitor(primary);
}

std::optional<CursorPoint> Win32Windows::cursor_position() const {
  POINT point{};
  if (!GetCursorPos(&point)) return std::nullopt;
  return CursorPoint{point.x, point.y};
}

std::optional<Monitor> Win32Windows::monitor_under_cursor() const {
  POINT point{};
  HMONITOR monitor = GetCursorPos(&point) ? MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY)
                                          : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(monitor);
}

// ---- WindowControl -------------------------------------------------------------

Result<WindowState> Win32Windows::window_state(std::string_view label) const {
  return on_window<WindowState>(label, [this](Window& w) -> Result<WindowState> {
    WindowState state;
    const int length = GetWindowTextLengthW(w.handle);
    std::wstring title(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(w.handle, title.data(), length + 1)));
    state.title = from_wide(title);
    state.maximized = IsZoomed(w.handle) != FALSE;
    state.minimized = IsIconic(w.handle) != FALSE;
    state.focused = GetForegroundWindow() == w.handle;
    state.decorated = w.decorated;
    state.always_on_top = (GetWindowLongPtrW(w.handle, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    state.resizable = w.resizable;
    state.maximizable = w.maximizable && w.resizable;
    state.minimizable = w.minimizable;
    state.closable = w.closable;
    state.enabled = IsWindowEnabled(w.handle) != FALSE;
    state.theme = theme_.empty() ? (system_app_theme(*registry_) == "Dark" ? WindowTheme::Dark : WindowTheme::Light)
                                 : (theme_ == "Dark" ? WindowTheme::Dark : WindowTheme::Light);
    state.min_size = w.min_size;
    state.inner_size = w.client_size();
    RECT outer{};
    GetWindowRect(w.handle, &outer);
    state.x = outer.left;
    state.y = outer.top;
    return state;
  });
}

Status Win32Windows::minimize(std::string_view label) {
  return change(label, [](Window& w) -> Status {
    ShowWindow(w.handle, SW_MINIMIZE);
    return {};
  });
}

Status Win32Windows::set_maximized(std::string_view label, bool maximized) {
  return change(label, [maximized](Window& w) -> Status {
    ShowWindow(w.handle, maximized ? SW_MAXIMIZE : SW_RESTORE);
    return {};
  });
}

Status Win32Windows::set_always_on_top(std::string_view label, bool on_top) {
  return change(label, [on_top](Window& w) -> Status {
    if (!SetWindowPos(w.handle, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
      return last_error("cannot change the window's band");
    return {};
  });
}

Status Win32Windows::set_resizable(std::string_view label, bool resizable) {
  return change(label, [resizable](Window& w) -> Status {
    w.resizable = resizable;
    w.apply_style();
    return {};
  });
}

Status Win32Windows::set_min_size(std::string_view label, std::optional<LogicalSize> size) {
  return change(label, [size](Window& w) -> Status {
    w.min_size = size;
    if (!size) return {};
    // The window grows to the new minimum now rather than at its next resize.
    RECT r{};
    GetWindowRect(w.handle, &r);
    const SIZE least = w.outer_size(*size);
    if (r.right - r.left < least.cx || r.bottom - r.top < least.cy)
      SetWindowPos(w.handle, nullptr, 0, 0, std::max(r.right - r.left, least.cx), std::max(r.bottom - r.top, least.cy),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return {};
  });
}

Status Win32Windows::start_dragging(std::string_view label) {
  return change(label, [label](Window& w) -> Status {
    if (!IsWindowVisible(w.handle))
      return make_error("window \"{}\" is not shown, so the pointer cannot move it", label);
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    POINT point{};
    HWND under = GetCursorPos(&point) ? WindowFromPoint(point) : nullptr;
    if ((GetAsyncKeyState(button) & 0x8000) == 0 || under == nullptr || GetAncestor(under, GA_ROOT) != w.handle)
      return make_error("no pointer button is held down over window \"{}\"", label);
    // The system's own move loop, as a press on the title bar starts it; posted,
    // so the call returns while the user drags.
    ReleaseCapture();
    PostMessageW(w.handle, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    return {};
  });
}

Status Win32Windows::toggle_devtools(std::string_view label) {
  return change(label, [](Window& w) -> Status {
    if (!build_info::developer_tools()) return Error{std::string(kNoDeveloperTools)};
    return w.view ? w.view->toggle_devtools() : Error{"the window shows no page"};
  });
}

// ---- events ----------------------------------------------------------------------

Status Win32Windows::emit(EventName event, const EventTarget& target, std::string payload_json) {
  return emit_named(event.text(), target, std::move(payload_json));
}

Status Win32Windows::emit_named(std::string_view event, const EventTarget& target, std::string payload_json) {
  std::weak_ptr<Win32Windows> weak = weak_from_this();
  return main_->post([weak, label = target.window_label, script = event_script(event, payload_json)] {
    auto self = weak.lock();
    if (!self) return;
    for (auto& [window_label, window] : self->windows_) {
      if (label && *label != window_label) continue;
      if (window->view && window->ready) window->view->run_script(script);
    }
  });
}

}  // namespace murmex::platform::windows
