#include "platform/windows/windows_page_menus.h"

#include <cmath>
#include <commctrl.h>

#include "common/log.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

// Menu bars number their entries from here: far from the numbers a window's
// own controls and commands use.
constexpr UINT kFirstBarCommand = 0x4000;
constexpr UINT_PTR kBarSubclass = 0x4D4D42;  // "MMB"
// The window's Bar, for the next change of its bar.
constexpr wchar_t kBarProperty[] = L"MurmexMenuBar";

Error no_window(std::string_view label) { return make_error("no window is labelled {}", label); }

// A window's bar, owned by its subclass: freed with the bar, or with the
// window.
struct Bar {
  BuiltMenu menu;
  MenuPick on_pick;
};

LRESULT CALLBACK bar_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* bar = reinterpret_cast<Bar*>(data);
  if (message == WM_COMMAND && HIWORD(wparam) == 0 && lparam == 0) {
    if (auto entry = bar->menu.entry_of(LOWORD(wparam))) {
      try {
        if (bar->on_pick) bar->on_pick(*entry);
      } catch (...) {
        // No exception may unwind through the system's dispatch.
      }
      return 0;
    }
  }
  if (message == WM_NCDESTROY) {
    // The window destroys its menu itself.
    bar->menu.forget_menu();
    RemovePropW(window, kBarProperty);
    RemoveWindowSubclass(window, &bar_procedure, kBarSubclass);
    delete bar;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

Status install_bar(HWND window, std::optional<Menu> menu, MenuPick on_pick) {
  if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
    return Error{"a window's menu bar is set on the window's own thread"};
  Bar* bar = static_cast<Bar*>(GetPropW(window, kBarProperty));
  if (!menu) {
    if (!bar) return {};
    SetMenu(window, nullptr);
    DrawMenuBar(window);
    RemovePropW(window, kBarProperty);
    RemoveWindowSubclass(window, &bar_procedure, kBarSubclass);
    delete bar;
    return {};
  }
  auto built = BuiltMenu::build(*menu, BuiltMenu::Form::Bar, kFirstBarCommand);
  if (!built) return std::move(built).take_error();
  if (!SetMenu(window, built->handle())) return last_error("cannot set the window's menu bar");
  DrawMenuBar(window);
  if (bar) {
    bar->menu = std::move(built).value();  // the old bar's menu goes now it is off the window
    bar->on_pick = std::move(on_pick);
    return {};
  }
  bar = new Bar{std::move(built).value(), std::move(on_pick)};
  if (!SetPropW(window, kBarProperty, bar) ||
      !SetWindowSubclass(window, &bar_procedure, kBarSubclass, reinterpret_cast<DWORD_PTR>(bar))) {
    SetMenu(window, nullptr);
    RemovePropW(window, kBarProperty);
    delete bar;
    return Error{"cannot hear the window's menu bar"};
  }
  return {};
}

}  // namespace

POINT popup_point(HWND window, LogicalPosition at) {
  // The window's scale; systems before per-monitor scaling have one for
  // the whole screen.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpi_for_window = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = dpi_for_window ? dpi_for_window(window) : 0;
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  if (dpi == 0) dpi = 96;
  POINT point{static_cast<LONG>(std::lround(at.x * dpi / 96.0)), static_cast<LONG>(std::lround(at.y * dpi / 96.0))};
  ClientToScreen(window, &point);
  return point;
}

WindowsPageMenus::WindowsPageMenus(std::shared_ptr<NotifyIcons> icons, WindowLookup window_of, PostToMain post)
    : icons_(std::move(icons)), window_of_(std::move(window_of)), post_(std::move(post)) {}

WindowsPageMenus::~WindowsPageMenus() {
  std::lock_guard lock(mutex_);
  for (const auto& [id, tray] : trays_) (void)icons_->remove(tray);
}

Result<TrayImage> WindowsPageMenus::decode_image(std::string_view bytes) const { return decode_image_bytes(bytes); }

Status WindowsPageMenus::popup_menu(std::string_view window, std::optional<LogicalPosition> at, Menu menu,
                                    MenuPick on_pick) {
  HWND found = window_of_(window);
  if (found == nullptr || !IsWindow(found)) return no_window(window);
  if (!IsWindowVisible(found)) return make_error("window {} is not shown", window);
  POINT point{};
  if (at) {
    point = popup_point(found, *at);
  } else if (!GetCursorPos(&point)) {
    return last_error("cannot find the pointer");
  }
  return icons_->popup(point, std::move(menu), std::move(on_pick));
}

Status WindowsPageMenus::set_window_menu(std::string_view window, std::optional<Menu> menu, MenuPick on_pick) {
  HWND found = window_of_(window);
  if (found == nullptr || !IsWindow(found)) return no_window(window);
  return post_([found, label = std::string(window), menu = std::move(menu), on_pick = std::move(on_pick)]() mutable {
    if (!IsWindow(found)) return;
    if (auto installed = install_bar(found, std::move(menu), std::move(on_pick)); !installed)
      LOG_WARN("murmex_app_lib::platform", "Cannot set the menu bar of window {}: {}", label, installed.error());
  });
}

Status WindowsPageMenus::put_tray_icon(std::string_view id, const PageTrayIcon& icon, MenuPick on_pick) {
  std::lock_guard lock(mutex_);
  auto found = trays_.find(id);
  const bool fresh = found == trays_.end();
  if (fresh) found = trays_.emplace(std::string(id), next_number_++).first;
  const UINT number = found->second;
  // An icon the notification area refused is kept all the same (Explorer
  // adds it once it starts): only one that could not be made is dropped.
  Status shown = icons_->show(number, {icon.icon, icon.tooltip.value_or(""), icon.visible, icon.menu_on_left_click});
  // The menu is built afresh on every call: its handler changes with it.
  Status menu = icons_->set_menu(number, icon.menu, std::move(on_pick));
  if (!menu) {
    if (fresh && !icons_->shown(number)) trays_.erase(found);
    return shown ? menu : shown;
  }
  return shown;
}

Status WindowsPageMenus::remove_tray_icon(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto found = trays_.find(id);
  if (found == trays_.end()) return make_error("no tray icon {}", id);
  Status removed = icons_->remove(found->second);
  trays_.erase(found);
  return removed;
}

std::optional<UINT> WindowsPageMenus::tray_number(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto found = trays_.find(id);
  if (found == trays_.end()) return std::nullopt;
  return found->second;
}

}  // namespace murmex::platform::windows
