// The pages' menus and tray icons on GTK: a popup GtkMenu over a window's web
// view, a GtkMenuBar above it, an Ayatana AppIndicator per page tray icon,
// and images decoded by gdk-pixbuf (PNG and ICO only).
//
// An indicator loads its icon by name from a folder, so a tray icon's pixels
// are written there as a PNG file of their own (the page's chosen folder, or
// the program's folder in the user's runtime directory), replaced with a new
// name when they change and removed with the icon. An indicator shows its
// menu on any click and has no tooltip: `menu_on_left_click` cannot be turned
// off, and the tooltip becomes the indicator's title, which panels read out
// in its place; the title is the label beside the icon.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/main_thread.h"
#include "platform/linux/desktop/web_views.h"
#include "platform/page_menus.h"

namespace murmex::platform::linux_desktop {

class GtkPageMenus final : public PageMenus {
 public:
  GtkPageMenus(std::shared_ptr<MainThread> main, std::shared_ptr<GtkWebViews> views, std::string identifier);
  ~GtkPageMenus() override;
  GtkPageMenus(const GtkPageMenus&) = delete;
  GtkPageMenus& operator=(const GtkPageMenus&) = delete;

  // Any thread.
  Result<TrayImage> decode_image(std::string_view bytes) const override;
  Status popup_menu(std::string_view window, std::optional<LogicalPosition> at, Menu menu, MenuPick on_pick) override;
  Status set_window_menu(std::string_view window, std::optional<Menu> menu, MenuPick on_pick) override;
  Status put_tray_icon(std::string_view id, const PageTrayIcon& icon, MenuPick on_pick) override;
  Status remove_tray_icon(std::string_view id) override;

  // For tests; main thread only. A tray icon as the indicator holds it, its
  // menu as describe_menu (gtk_menus.h) writes it. Only this object reaches
  // the indicator; a panel reads it over the session bus, which the tests of
  // this library run without.
  struct ShownTray {
    bool active = false;  // shown in the panel
    std::filesystem::path icon_file;
    std::string title;
    std::string label;
    std::vector<std::string> menu;
  };
  std::optional<ShownTray> shown_tray(std::string_view id) const;

 private:
  struct State;
  std::shared_ptr<MainThread> main_;
  std::shared_ptr<GtkWebViews> views_;
  std::string identifier_;
  std::unique_ptr<State> state_;  // main thread only
};

}  // namespace murmex::platform::linux_desktop
