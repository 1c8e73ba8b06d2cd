// GTK widgets from the platform's menu values, read back for tests, and the
// pixel copies between images and GDK pixbufs that the tray icons and menu
// entries need. Main thread only, except the pixbuf copies.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "common/result.h"
#include "platform/desktop_shell.h"

namespace murmex::platform::linux_desktop {

// Shared by every entry of one installed menu, so the handler can be swapped
// without rebuilding it.
using SharedPick = std::shared_ptr<std::function<void(std::string_view id)>>;

// A floating GtkMenu of `menu`.
GtkWidget* build_menu(const Menu& menu, const SharedPick& on_pick);
// Appends the entries of `menu` to `shell` (a menu or a menu bar).
void fill_menu_shell(GtkWidget* shell, const Menu& menu, const SharedPick& on_pick);

// The menu as its widgets show it, one line per item: an indent of two
// spaces per submenu level, then "-" for a separator, or the label followed
// by " [x]"/" [ ]" for check items, " (disabled)" when not sensitive,
// " <accelerator>" when one is shown and " (icon WxH)" for an image.
void describe_menu(GtkWidget* shell, int depth, std::vector<std::string>& out);
// Activates the item at `path` (indexes per level) as a click would; false
// when there is no such item.
bool activate_menu_item(GtkWidget* shell, const std::vector<int>& path);

// The menu bar of a window's page: beside the web view `view` in the box a
// window menu put it in; null when the window has none.
GtkWidget* find_menu_bar(GtkWidget* view);

// The indicator names icons; a file is named through its folder as the icon
// theme path and its stem as the icon.
Status show_indicator_icon(AppIndicator* indicator, const TrayImage& image);

// RGBA copies: of any pixbuf (an opaque one gets full alpha), and of an image
// into a new pixbuf the caller owns.
TrayImage pixbuf_image(GdkPixbuf* pixbuf);
GdkPixbuf* image_pixbuf(const TrayImage& image);

}  // namespace murmex::platform::linux_desktop
