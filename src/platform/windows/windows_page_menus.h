// The pages' menus and tray icons on Windows: a popup menu over a window, a
// window's menu bar, and notification-area icons beside the program's own,
// built by the same menu builder as the program's tray (windows_menus.h).
//
// Popups and page tray icons live on the tray's window and thread
// (windows_tray.h). A menu bar belongs to its window: it is set on the
// window's own thread, the main thread, where the window is subclassed to
// hear the bar's WM_COMMAND, so its picks are made there. The notification
// area shows no text beside an icon: a tray icon's `title` is not shown, and
// its pixels are handed over as they are, so `temp_dir` is not needed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/page_menus.h"
#include "platform/windows/windows_global_shortcuts.h"
#include "platform/windows/windows_tray.h"

namespace murmex::platform::windows {

// The window of the program's labelled window ("main"), none when there is
// none; any thread.
using WindowLookup = std::function<HWND(std::string_view label)>;

class WindowsPageMenus final : public PageMenus {
 public:
  WindowsPageMenus(std::shared_ptr<NotifyIcons> icons, WindowLookup window_of, PostToMain post);
  ~WindowsPageMenus() override;
  WindowsPageMenus(const WindowsPageMenus&) = delete;
  WindowsPageMenus& operator=(const WindowsPageMenus&) = delete;

  Result<TrayImage> decode_image(std::string_view bytes) const override;
  Status popup_menu(std::string_view window, std::optional<LogicalPosition> at, Menu menu, MenuPick on_pick) override;
  // The bar is put in place by a job on the main thread: a failure there is
  // logged, not returned.
  Status set_window_menu(std::string_view window, std::optional<Menu> menu, MenuPick on_pick) override;
  Status put_tray_icon(std::string_view id, const PageTrayIcon& icon, MenuPick on_pick) override;
  Status remove_tray_icon(std::string_view id) override;

  // The number a page's tray icon has among NotifyIcons'; none for an id
  // that has none.
  std::optional<UINT> tray_number(std::string_view id) const;

 private:
  std::shared_ptr<NotifyIcons> icons_;
  WindowLookup window_of_;
  PostToMain post_;
  mutable std::mutex mutex_;
  std::map<std::string, UINT, std::less<>> trays_;  // page id to icon number
  UINT next_number_ = 2;                            // 1 is the program's own
};

// Where a popup over `window` at `at` (logical pixels from the top left of
// its client area) appears on the screen, for the window's scale.
POINT popup_point(HWND window, LogicalPosition at);

}  // namespace murmex::platform::windows
