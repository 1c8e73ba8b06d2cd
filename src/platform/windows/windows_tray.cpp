#include "platform/windows/windows_tray.h"

#include <algorithm>
#include <utility>

#include <shellapi.h>
#include <windowsx.h>

#include "common/log.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

constexpr wchar_t kTrayWindowClass[] = L"MurmexTrayWindow";
constexpr UINT kTrayCallback = WM_APP + 20;
// A popup the page asked for: the lparam is a PopupRequest the window takes.
constexpr UINT kPopupMessage = WM_APP + 21;

struct PopupRequest {
  POINT at;
  Menu menu;
  MenuPick on_pick;
};

// The tooltip as the notification area takes it: at most 127 UTF-16 units,
// never half of a surrogate pair.
std::wstring tip_text(const std::string& tooltip) {
  std::wstring tip = to_wide(tooltip);
  constexpr std::size_t kMaxTip = 127;
  if (tip.size() > kMaxTip) {
    std::size_t keep = kMaxTip;
    if (tip[keep - 1] >= 0xD800 && tip[keep - 1] <= 0xDBFF) --keep;
    tip.resize(keep);
  }
  return tip;
}

void collect_commands(HMENU menu, std::vector<UINT>& out) {
  const int count = GetMenuItemCount(menu);
  for (int index = 0; index < count; ++index) {
    if (HMENU child = GetSubMenu(menu, index)) {
      collect_commands(child, out);
      continue;
    }
    const UINT id = GetMenuItemID(menu, index);
    if (id != 0 && id != static_cast<UINT>(-1)) out.push_back(id);
  }
}

}  // namespace

struct NotifyIcons::State {
  struct Icon {
    Look look;
    OwnedIcon handle;
    std::wstring tip;
    std::optional<BuiltMenu> menu;
    std::shared_ptr<MenuPick> pick;
    bool in_area = false;
  };
  struct Shown {
    BuiltMenu menu;
    std::shared_ptr<MenuPick> pick;
  };
  HWND window = nullptr;
  std::map<UINT, Icon> icons;
  std::optional<Shown> popup;
  // Menus replaced while one was tracked: a pick of what the user saw still
  // counts, so they stay until the next menu is tracked.
  std::vector<Shown> retired;
  HMENU tracking = nullptr;
  UINT next_command = 1;
  UINT taskbar_created = 0;

  // A range of command numbers no live menu uses.
  Result<UINT> allocate(UINT count) {
    if (count == 0) return next_command;
    std::vector<std::pair<UINT, UINT>> used;
    for (const auto& [id, icon] : icons)
      if (icon.menu) used.emplace_back(icon.menu->first_command(), icon.menu->end_command());
    if (popup) used.emplace_back(popup->menu.first_command(), popup->menu.end_command());
    for (const Shown& old : retired) used.emplace_back(old.menu.first_command(), old.menu.end_command());
    std::sort(used.begin(), used.end());
    for (UINT start : {next_command, 1u}) {
      UINT candidate = start;
      for (const auto& [first, end] : used)
        if (candidate < end && first < candidate + count) candidate = std::max(candidate, end);
      if (candidate + count - 1 <= kLastMenuCommand) {
        next_command = candidate + count;
        return candidate;
      }
    }
    return Error{"the menus on show use every command number"};
  }

  void retire(Shown shown) {
    if (shown.menu.handle() == tracking) retired.push_back(std::move(shown));
  }

  NOTIFYICONDATAW data_of(UINT id, const Icon& icon) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = id;
    // The icon is always named: an update without one would keep showing
    // the image the look no longer has.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = icon.handle.get();
    std::copy(icon.tip.begin(), icon.tip.end(), data.szTip);
    return data;
  }

  // Puts a visible icon into the notification area, or updates it there.
  Status place(UINT id, Icon& icon) {
    NOTIFYICONDATAW data = data_of(id, icon);
    if (icon.in_area && Shell_NotifyIconW(NIM_MODIFY, &data)) return {};
    // Not there, or lost meanwhile (Explorer restarted and has not said so
    // yet): added afresh.
    icon.in_area = false;
    SetLastError(0);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
      const DWORD code = GetLastError();
      return make_error("the notification area refused the tray icon{}",
                        code == 0 ? std::string(" (is there one on this desktop?)") : ": " + system_error_text(code));
    }
    icon.in_area = true;
    data.uVersion = NOTIFYICON_VERSION_4;
    if (!Shell_NotifyIconW(NIM_SETVERSION, &data))
      return last_error("the notification area refused the icon's version");
    return {};
  }

  void take_out(UINT id, Icon& icon) {
    if (!icon.in_area) return;
    NOTIFYICONDATAW data = data_of(id, icon);
    Shell_NotifyIconW(NIM_DELETE, &data);
    icon.in_area = false;
  }
};

NotifyIcons::NotifyIcons(PostToMain post) : post_(std::move(post)), state_(std::make_unique<State>()) {}

UINT NotifyIcons::callback_message() { return kTrayCallback; }

Result<std::shared_ptr<NotifyIcons>> NotifyIcons::start(PostToMain post) {
  std::shared_ptr<NotifyIcons> icons(new NotifyIcons(std::move(post)));
  auto thread = MessageWindow::start("tray");
  if (!thread) return std::move(thread).take_error();
  icons->thread_ = std::move(thread).value();
  NotifyIcons* self = icons.get();
  Status made = icons->on_thread([self]() -> Status {
    static const bool registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = &NotifyIcons::procedure;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = kTrayWindowClass;
      return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return last_error("cannot register the tray window");
    self->state_->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"Murmex", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return last_error("cannot create the tray window");
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->state_->window = window;
    self->window_ = window;
    return {};
  });
  if (!made) return std::move(made).take_error();
  return icons;
}

NotifyIcons::~NotifyIcons() {
  if (!thread_) return;
  (void)thread_->run([this] {
    for (auto& [id, icon] : state_->icons) state_->take_out(id, icon);
    if (state_->window) DestroyWindow(state_->window);
    state_.reset();
  });
  thread_.reset();
}

Status NotifyIcons::on_thread(const std::function<Status()>& job) const {
  Status result;
  if (auto reached = thread_->run([&] { result = job(); }); !reached) return reached;
  return result;
}

Status NotifyIcons::show(UINT id, const Look& look) {
  if (id == 0) return Error{"tray icons are numbered from 1"};
  // Made here, on the caller's thread: the icon's bitmap work is no reason
  // to hold the tray's thread.
  std::optional<OwnedIcon> made;
  if (look.image) {
    auto icon = icon_from_image(*look.image);
    if (!icon) return std::move(icon).take_error();
    made = std::move(icon).value();
  }
  return on_thread([&]() -> Status {
    State::Icon& icon = state_->icons[id];
    if (!icon.handle || !icon.look.image || icon.look.image != look.image)
      icon.handle = made ? std::move(*made) : nullptr;
    icon.look = look;
    icon.tip = tip_text(look.tooltip);
    if (!look.visible) {
      state_->take_out(id, icon);
      return {};
    }
    return state_->place(id, icon);
  });
}

Status NotifyIcons::set_menu(UINT id, std::optional<Menu> menu, MenuPick on_pick) {
  return on_thread([&]() -> Status {
    auto found = state_->icons.find(id);
    if (found == state_->icons.end()) return make_error("no tray icon {}", id);
    State::Icon& icon = found->second;
    if (icon.menu) state_->retire({std::move(*icon.menu), icon.pick});
    icon.menu.reset();
    icon.pick = std::make_shared<MenuPick>(std::move(on_pick));
    if (!menu) return {};
    auto first = state_->allocate(BuiltMenu::commands_needed(*menu));
    if (!first) return std::move(first).take_error();
    auto built = BuiltMenu::build(*menu, BuiltMenu::Form::Popup, *first);
    if (!built) return std::move(built).take_error();
    icon.menu = std::move(built).value();
    return {};
  });
}

Status NotifyIcons::remove(UINT id) {
  return on_thread([&]() -> Status {
    auto found = state_->icons.find(id);
    if (found == state_->icons.end()) return make_error("no tray icon {}", id);
    state_->take_out(id, found->second);
    if (found->second.menu) state_->retire({std::move(*found->second.menu), found->second.pick});
    state_->icons.erase(found);
    return {};
  });
}

Status NotifyIcons::popup(POINT at, Menu menu, MenuPick on_pick) {
  auto* request = new PopupRequest{at, std::move(menu), std::move(on_pick)};
  if (!PostMessageW(window_, kPopupMessage, 0, reinterpret_cast<LPARAM>(request))) {
    delete request;
    return last_error("cannot reach the tray's thread");
  }
  return {};
}

std::optional<NotifyIcons::Shown> NotifyIcons::shown(UINT id) const {
  std::optional<Shown> out;
  (void)on_thread([&]() -> Status {
    auto found = state_->icons.find(id);
    if (found == state_->icons.end()) return {};
    const State::Icon& icon = found->second;
    Shown shown;
    shown.in_area = icon.in_area;
    if (icon.menu) {
      shown.menu = describe_menu(icon.menu->handle());
      collect_commands(icon.menu->handle(), shown.commands);
    }
    if (icon.handle)
      if (auto pixels = image_of_icon(icon.handle.get())) shown.icon = std::move(pixels).value();
    shown.tooltip = icon.tip;
    out = std::move(shown);
    return {};
  });
  return out;
}

LRESULT CALLBACK NotifyIcons::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<NotifyIcons*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || !self->state_) return DefWindowProcW(window, message, wparam, lparam);
  State& state = *self->state_;
  // Tracks `menu` over the point until the user is done; the pick comes as
  // WM_COMMAND after it.
  auto track = [&](HMENU menu, int x, int y) {
    state.retired.clear();
    state.tracking = menu;
    // Without being the foreground window the menu would stay open when
    // the user clicks elsewhere.
    SetForegroundWindow(window);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    TrackPopupMenuEx(menu, align | TPM_RIGHTBUTTON, x, y, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
    state.tracking = nullptr;
  };
  try {
    if (message == kTrayCallback) {
      const UINT event = LOWORD(lparam);
      auto found = state.icons.find(HIWORD(lparam));
      if (found == state.icons.end() || !found->second.menu || state.tracking) return 0;
      const bool left = event == NIN_SELECT || event == NIN_KEYSELECT;
      if (event == WM_CONTEXTMENU || (left && found->second.look.menu_on_left_click))
        track(found->second.menu->handle(), GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
      return 0;
    }
    if (message == kPopupMessage) {
      std::unique_ptr<PopupRequest> request(reinterpret_cast<PopupRequest*>(lparam));
      if (state.tracking) {
        // Menus do not nest: the open one closes, and this one comes after.
        EndMenu();
        if (PostMessageW(window, kPopupMessage, 0, lparam)) request.release();
        return 0;
      }
      auto first = state.allocate(BuiltMenu::commands_needed(request->menu));
      auto built = first ? BuiltMenu::build(request->menu, BuiltMenu::Form::Popup, *first)
                         : Result<BuiltMenu>(std::move(first).take_error());
      if (!built) {
        LOG_WARN("murmex_app_lib::platform", "Cannot show a page's menu: {}", built.error());
        return 0;
      }
      state.popup = State::Shown{std::move(built).value(), std::make_shared<MenuPick>(std::move(request->on_pick))};
      track(state.popup->menu.handle(), request->at.x, request->at.y);
      return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
      const UINT command = LOWORD(wparam);
      auto deliver = [&](const std::optional<std::string_view>& entry, const std::shared_ptr<MenuPick>& pick) {
        if (!entry || !pick || !*pick) return false;
        if (auto posted = self->post_([pick, id = std::string(*entry)] { (*pick)(id); }); !posted)
          LOG_WARN("murmex_app_lib::platform", "A menu pick is lost: {}", posted.error());
        return true;
      };
      for (const auto& [id, icon] : state.icons)
        if (icon.menu && deliver(icon.menu->entry_of(command), icon.pick)) return 0;
      if (state.popup && deliver(state.popup->menu.entry_of(command), state.popup->pick)) return 0;
      for (const State::Shown& old : state.retired)
        if (deliver(old.menu.entry_of(command), old.pick)) return 0;
      return 0;
    }
    if (message == state.taskbar_created && message != 0) {
      // Explorer started again with an empty notification area.
      for (auto& [id, icon] : state.icons) {
        icon.in_area = false;
        if (!icon.look.visible) continue;
        if (auto placed = state.place(id, icon); !placed)
          LOG_WARN("murmex_app_lib::platform", "Cannot show the tray icon again: {}", placed.error());
      }
      return 0;
    }
  } catch (...) {
    // No exception may unwind through the system's dispatch.
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// ---- the program's tray ----------------------------------------------------------

namespace {
Error no_tray() { return Error{"the tray icon has not been created"}; }
}  // namespace

WindowsTray::~WindowsTray() {
  std::lock_guard lock(mutex_);
  if (created_) (void)icons_->remove(kIconId);
}

Result<TrayImage> WindowsTray::load_image(const std::filesystem::path& path) const { return load_image_file(path); }

Status WindowsTray::show() { return icons_->show(kIconId, look_); }

Status WindowsTray::create_tray(TrayOptions options) {
  std::lock_guard lock(mutex_);
  if (created_) return Error{"the tray icon exists already"};
  if (options.icon.rgba.empty() && !options.icon.source.empty()) {
    auto loaded = load_image_file(options.icon.source);
    if (!loaded) return std::move(loaded).take_error();
    options.icon = std::move(loaded).value();
  }
  look_.image = std::move(options.icon);
  look_.tooltip = std::move(options.tooltip);
  look_.menu_on_left_click = options.menu_on_left_click;
  look_.visible = true;
  on_menu_event_ = std::move(options.on_menu_event);
  created_ = true;
  return show();
}

Status WindowsTray::set_tray_icon(TrayImage image) {
  std::lock_guard lock(mutex_);
  if (!created_) return no_tray();
  // An image may name its file alone, for the shells that load it themselves.
  if (image.rgba.empty() && !image.source.empty()) {
    auto loaded = load_image_file(image.source);
    if (!loaded) return std::move(loaded).take_error();
    image = std::move(loaded).value();
  }
  look_.image = std::move(image);
  return show();
}

Status WindowsTray::set_tray_menu(Menu menu) {
  std::lock_guard lock(mutex_);
  if (!created_) return no_tray();
  return icons_->set_menu(kIconId, std::move(menu), on_menu_event_);
}

Status WindowsTray::set_tray_tooltip(std::string tooltip) {
  std::lock_guard lock(mutex_);
  if (!created_) return no_tray();
  look_.tooltip = std::move(tooltip);
  return show();
}

Status WindowsTray::set_tray_visible(bool visible) {
  std::lock_guard lock(mutex_);
  if (!created_) return no_tray();
  look_.visible = visible;
  return show();
}

}  // namespace murmex::platform::windows
