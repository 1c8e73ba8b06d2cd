#include "platform/linux/desktop/gtk_menus.h"

#include <optional>

namespace murmex::platform::linux_desktop {
namespace {

// "Ctrl+Shift+Q" as GTK writes accelerators ("<Control><Shift>q").
std::string gtk_accelerator(std::string_view text) {
  std::string out;
  std::string key;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start + (start < text.size() && text[start] == '+' ? 1 : 0));
    const std::string part(text.substr(start, plus == std::string_view::npos ? text.size() - start : plus - start));
    if (plus == std::string_view::npos) {
      key = part;
      break;
    }
    std::string lower;
    for (char c : part) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "ctrl" || lower == "control" || lower == "cmdorctrl" || lower == "commandorcontrol")
      out += "<Control>";
    else if (lower == "shift")
      out += "<Shift>";
    else if (lower == "alt" || lower == "option")
      out += "<Alt>";
    else if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command")
      out += "<Super>";
    start = plus + 1;
  }
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
  // GTK names punctuation keys by word ("comma" for ","), letters and digits
  // by themselves.
  if (key.size() == 1 && !g_ascii_isalnum(key[0]))
    if (const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<guint32>(key[0])))) key = name;
  return out + key;
}

GtkWidget* build_item(const MenuEntry& entry, const SharedPick& on_pick) {
  GtkWidget* item = nullptr;
  switch (entry.kind) {
    case MenuEntry::Kind::Separator:
      return gtk_separator_menu_item_new();
    case MenuEntry::Kind::Check:
      item = gtk_check_menu_item_new_with_label(entry.label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      break;
    case MenuEntry::Kind::Submenu:
      item = gtk_menu_item_new_with_label(entry.label.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry.children, on_pick));
      break;
    case MenuEntry::Kind::Plain:
      if (entry.icon) {
        // The image item is the one GTK 3 item that shows a picture beside
        // its label and accelerator.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        item = gtk_image_menu_item_new_with_label(entry.label.c_str());
        GdkPixbuf* pixbuf = image_pixbuf(*entry.icon);
        gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_pixbuf(pixbuf));
        gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(pixbuf);
      } else {
        item = gtk_menu_item_new_with_label(entry.label.c_str());
      }
      break;
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  if (entry.accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(gtk_accelerator(*entry.accelerator).c_str(), &key, &mods);
    if (key != 0) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
  }
  if (entry.kind != MenuEntry::Kind::Submenu) {
    struct Pick {
      std::string id;
      SharedPick on_pick;
      // A check item shows the program's state, not the click: GTK flips it
      // on every activation (a second pick of the selected model would
      // clear its mark), so it is put back, and the program's next menu
      // shows what changed.
      std::optional<bool> checked;
      bool restoring = false;
    };
    std::optional<bool> checked;
    if (entry.kind == MenuEntry::Kind::Check) checked = entry.checked;
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
          auto& pick = *static_cast<Pick*>(data);
          if (pick.restoring) return;  // the activation that putting the mark back makes
          if (*pick.on_pick) (*pick.on_pick)(pick.id);
          if (pick.checked && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != *pick.checked) {
            pick.restoring = true;
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *pick.checked);
            pick.restoring = false;
          }
        }),
        new Pick{entry.id, on_pick, checked}, [](gpointer data, GClosure*) { delete static_cast<Pick*>(data); },
        GConnectFlags{});
  }
  return item;
}

}  // namespace

void fill_menu_shell(GtkWidget* shell, const Menu& menu, const SharedPick& on_pick) {
  for (const MenuEntry& entry : menu) {
    GtkWidget* item = build_item(entry, on_pick);
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
}

GtkWidget* build_menu(const Menu& menu, const SharedPick& on_pick) {
  GtkWidget* shell = gtk_menu_new();
  fill_menu_shell(shell, menu, on_pick);
  return shell;
}

void describe_menu(GtkWidget* shell, int depth, std::vector<std::string>& out) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* node = children; node; node = node->next) {
    GtkWidget* item = GTK_WIDGET(node->data);
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out.push_back(line + "-");
      continue;
    }
    line += gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    if (GTK_IS_CHECK_MENU_ITEM(item))
      line += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? " [x]" : " [ ]";
    if (!gtk_widget_get_sensitive(item)) line += " (disabled)";
    guint key = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), &key, &mods);
    if (key != 0) {
      char* label = gtk_accelerator_get_label(key, mods);
      line += std::string(" <") + label + ">";
      g_free(label);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GTK_IS_IMAGE_MENU_ITEM(item))
      if (GtkWidget* image = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(item)))
        if (GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(image)))
          line += " (icon " + std::to_string(gdk_pixbuf_get_width(pixbuf)) + "x" +
                  std::to_string(gdk_pixbuf_get_height(pixbuf)) + ")";
    G_GNUC_END_IGNORE_DEPRECATIONS
    out.push_back(line);
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) describe_menu(submenu, depth + 1, out);
  }
  g_list_free(children);
}

GtkWidget* find_menu_bar(GtkWidget* view) {
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (!parent || !GTK_IS_BOX(parent)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
  for (GList* node = children; node; node = node->next)
    if (GTK_IS_MENU_BAR(node->data)) found = GTK_WIDGET(node->data);
  g_list_free(children);
  return found;
}

bool activate_menu_item(GtkWidget* shell, const std::vector<int>& path) {
  GtkWidget* item = nullptr;
  for (int index : path) {
    if (!shell) return false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GList* node = g_list_nth(children, static_cast<guint>(index));
    item = node ? GTK_WIDGET(node->data) : nullptr;
    g_list_free(children);
    if (!item) return false;
    shell = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
  }
  if (!item || !GTK_IS_MENU_ITEM(item)) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return true;
}

Status show_indicator_icon(AppIndicator* indicator, const TrayImage& image) {
  if (image.source.empty()) return make_error("the tray image has no file to show");
  if (!image.source.has_parent_path()) return make_error("the tray image needs a full path: {}", image.source.string());
  app_indicator_set_icon_theme_path(indicator, image.source.parent_path().c_str());
  app_indicator_set_icon_full(indicator, image.source.stem().c_str(), "");
  return {};
}

TrayImage pixbuf_image(GdkPixbuf* loaded) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(loaded) ? GDK_PIXBUF(g_object_ref(loaded))
                                                       : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  TrayImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y)
    image.rgba.insert(image.rgba.end(), pixels + y * stride, pixels + y * stride + image.width * 4);
  g_object_unref(pixbuf);
  return image;
}

GdkPixbuf* image_pixbuf(const TrayImage& image) {
  auto* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace murmex::platform::linux_desktop
