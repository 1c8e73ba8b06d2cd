#include "platform/linux/desktop/testing/page_menu_probe.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/desktop/gtk_menus.h"

namespace murmex::test_support {
namespace {

using platform::linux_desktop::activate_menu_item;
using platform::linux_desktop::describe_menu;
using platform::linux_desktop::find_menu_bar;

// Every menu lives in a popup window of its own, listed with the top-level
// windows; the one shown and attached to nothing is the open popup (an open
// submenu is attached to its item).
GtkWidget* open_popup() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* node = windows; node && !found; node = node->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(node->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child) && !gtk_menu_get_attach_widget(GTK_MENU(child)))
      found = child;
  }
  g_list_free(windows);
  return found;
}

GtkWidget* menu_bar_of(const platform::linux_desktop::GtkWebViews& views, std::string_view label) {
  WebKitWebView* view = views.web_view(label);
  return view ? find_menu_bar(GTK_WIDGET(view)) : nullptr;
}

}  // namespace

std::vector<std::string> shown_popup_menu() {
  std::vector<std::string> out;
  if (GtkWidget* popup = open_popup()) describe_menu(popup, 0, out);
  return out;
}

bool click_in_popup_menu(const std::vector<int>& path) {
  GtkWidget* popup = open_popup();
  return popup && activate_menu_item(popup, path);
}

std::vector<std::string> shown_window_menu(const platform::linux_desktop::GtkWebViews& views, std::string_view label) {
  std::vector<std::string> out;
  if (GtkWidget* bar = menu_bar_of(views, label)) describe_menu(bar, 0, out);
  return out;
}

bool click_in_window_menu(const platform::linux_desktop::GtkWebViews& views, std::string_view label,
                          const std::vector<int>& path) {
  GtkWidget* bar = menu_bar_of(views, label);
  return bar && activate_menu_item(bar, path);
}

}  // namespace murmex::test_support
