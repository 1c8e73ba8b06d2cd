// A test's look at the pages' menus on GTK as the user meets them: the popup
// menu open on the screen and the menu bar above a window's page, each read
// as describe_menu (gtk_menus.h) writes it, and a click on one of their
// items. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/web_views.h"

namespace murmex::test_support {

// The popup menu open now; empty when none is.
std::vector<std::string> shown_popup_menu();
// Activates the item at `path` (indexes per level) of the popup menu open
// now, as a click would; false when none is open or it has no such item.
bool click_in_popup_menu(const std::vector<int>& path);

// The menu bar above the page of the window `label`; empty when it has none.
std::vector<std::string> shown_window_menu(const platform::linux_desktop::GtkWebViews& views, std::string_view label);
// Activates the item at `path` of that menu bar; false without such an item.
bool click_in_window_menu(const platform::linux_desktop::GtkWebViews& views, std::string_view label,
                          const std::vector<int>& path);

}  // namespace murmex::test_support
