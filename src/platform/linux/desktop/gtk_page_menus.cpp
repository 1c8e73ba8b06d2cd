#include "platform/linux/desktop/gtk_page_menus.h"

#include <map>
#include <system_error>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include "platform/linux/desktop/gtk_menus.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kIcoSignature[] = {0, 0, 1, 0};

bool starts_with(std::string_view bytes, const unsigned char* signature, std::size_t size) {
  return bytes.size() >= size && std::equal(signature, signature + size, bytes.begin(),
                                            [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

Error no_window(std::string_view label) { return make_error("no window is labelled {}", label); }

// Unwraps the result of a call carried to the main thread.
Status ran(Result<Status> result) {
  if (!result) return std::move(result).take_error();
  return *result;
}

void release_menu(GtkWidget*& menu) {
  if (!menu) return;
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  menu = nullptr;
}

}  // namespace

struct GtkPageMenus::State {
  struct Tray {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;  // held
    SharedPick pick = std::make_shared<std::function<void(std::string_view)>>();
    std::optional<PageTrayIcon> shown;
    fs::path icon_file;

    Tray() = default;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    ~Tray() {
      if (indicator) {
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator);
      }
      release_menu(menu);
      drop_icon_file();
    }
    void drop_icon_file() {
      std::error_code ignored;
      if (!icon_file.empty()) fs::remove(icon_file, ignored);
      icon_file.clear();
    }
  };

  std::map<std::string, std::unique_ptr<Tray>, std::less<>> trays;
  GtkWidget* popup = nullptr;  // the last one shown, held until the next
  std::uint64_t serial = 0;

  ~State() { release_menu(popup); }
};

GtkPageMenus::GtkPageMenus(std::shared_ptr<MainThread> main, std::shared_ptr<GtkWebViews> views, std::string identifier)
    : main_(std::move(main)), views_(std::move(views)), identifier_(std::move(identifier)),
      state_(std::make_unique<State>()) {}

GtkPageMenus::~GtkPageMenus() = default;

Result<TrayImage> GtkPageMenus::decode_image(std::string_view bytes) const {
  if (bytes.size() > kMaxEncodedImage) return make_error("an image file is at most {} bytes", kMaxEncodedImage);
  // Only the two loaders meant for icons ever see a page's bytes.
  const char* type = starts_with(bytes, kPngSignature, sizeof kPngSignature)   ? "png"
                     : starts_with(bytes, kIcoSignature, sizeof kIcoSignature) ? "ico"
                                                                               : nullptr;
  if (!type) return Error{"the bytes are not a PNG or ICO image"};
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (!loader) {
    Error failure = make_error("no {} decoder: {}", type, error ? error->message : "unknown");
    if (error) g_error_free(error);
    return failure;
  }
  // Told the size before the pixels are allocated: an oversized image is
  // shrunk to nothing there and refused below.
  bool too_large = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* self, gint width, gint height, gpointer data) {
                     if (width > static_cast<gint>(kMaxImageSide) || height > static_cast<gint>(kMaxImageSide)) {
                       *static_cast<bool*>(data) = true;
                       gdk_pixbuf_loader_set_size(self, 1, 1);
                     }
                   }),
                   &too_large);
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // Closed in every case: the loader insists on it.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  Result<TrayImage> out = Error{"the image cannot be decoded"};
  if (too_large) {
    out = make_error("the image is larger than {}x{} pixels", kMaxImageSide, kMaxImageSide);
  } else if (!written || !closed) {
    out = make_error("the image cannot be decoded: {}", error ? error->message : "unknown");
  } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
    out = pixbuf_image(pixbuf);
  }
  if (error) g_error_free(error);
  g_object_unref(loader);
  return out;
}

Status GtkPageMenus::popup_menu(std::string_view window, std::optional<LogicalPosition> at, Menu menu,
                                MenuPick on_pick) {
  return ran(main_->call<Status>([&]() -> Status {
    WebKitWebView* view = views_->web_view(window);
    if (!view) return no_window(window);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GdkWindow* surface = gtk_widget_get_window(toplevel);
    if (!surface || !gtk_widget_get_visible(toplevel)) return make_error("window {} is not shown", window);
    release_menu(state_->popup);
    state_->popup = g_object_ref_sink(build_menu(menu, std::make_shared<MenuPick>(std::move(on_pick))));
    // The page asked through a script message, not a click GTK saw: a press
    // of the pointer over the window stands in as the event that opened the
    // menu, which GTK needs to pick the pointer it grabs.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(surface));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface))));
    if (at) {
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(GTK_WIDGET(view), toplevel, static_cast<int>(at->x), static_cast<int>(at->y), &x,
                                       &y);
      GdkRectangle point{x, y, 1, 1};
      gtk_menu_popup_at_rect(GTK_MENU(state_->popup), surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             trigger);
    } else {
      gtk_menu_popup_at_pointer(GTK_MENU(state_->popup), trigger);
    }
    gdk_event_free(trigger);
    return {};
  }));
}

Status GtkPageMenus::set_window_menu(std::string_view window, std::optional<Menu> menu, MenuPick on_pick) {
  return ran(main_->call<Status>([&]() -> Status {
    WebKitWebView* found = views_->web_view(window);
    if (!found) return no_window(window);
    GtkWidget* view = GTK_WIDGET(found);
    if (GtkWidget* old = find_menu_bar(view)) gtk_widget_destroy(old);
    if (!menu) return {};
    GtkWidget* parent = gtk_widget_get_parent(view);
    if (!GTK_IS_BOX(parent)) {
      // The first bar of this window: the view moves into a box below it.
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      g_object_ref(view);
      gtk_container_remove(GTK_CONTAINER(parent), view);
      gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
      g_object_unref(view);
      gtk_container_add(GTK_CONTAINER(parent), box);
      gtk_widget_show(box);
      parent = box;
    }
    GtkWidget* bar = gtk_menu_bar_new();
    fill_menu_shell(bar, *menu, std::make_shared<MenuPick>(std::move(on_pick)));
    gtk_box_pack_start(GTK_BOX(parent), bar, FALSE, FALSE, 0);
    gtk_widget_show(bar);
    return {};
  }));
}

Status GtkPageMenus::put_tray_icon(std::string_view id, const PageTrayIcon& icon, MenuPick on_pick) {
  return ran(main_->call<Status>([&]() -> Status {
    auto found = state_->trays.find(id);
    if (found == state_->trays.end()) {
      auto tray = std::make_unique<State::Tray>();
      // Each indicator needs a name of its own on the session bus.
      const std::string name = identifier_ + "-page-" + std::to_string(++state_->serial);
      tray->indicator = app_indicator_new(name.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      found = state_->trays.emplace(std::string(id), std::move(tray)).first;
    }
    State::Tray& tray = *found->second;
    *tray.pick = std::move(on_pick);
    const auto& before = tray.shown;
    if (!before || before->icon != icon.icon || before->temp_dir != icon.temp_dir) {
      tray.drop_icon_file();
      if (icon.icon) {
        fs::path folder = icon.temp_dir ? *icon.temp_dir : fs::path(g_get_user_runtime_dir()) / identifier_ / "tray-icons";
        std::error_code error;
        fs::create_directories(folder, error);
        if (!icon.temp_dir) fs::permissions(folder, fs::perms::owner_all, error);
        // A new name for new pixels: panels keep what they loaded by name.
        fs::path file = folder / ("page-tray-" + std::to_string(++state_->serial) + ".png");
        GdkPixbuf* pixbuf = image_pixbuf(*icon.icon);
        GError* failure = nullptr;
        const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &failure, nullptr);
        g_object_unref(pixbuf);
        if (!saved) {
          Error why = make_error("cannot write the tray icon {}: {}", file.string(), failure ? failure->message : "unknown");
          if (failure) g_error_free(failure);
          tray.shown.reset();
          return why;
        }
        tray.icon_file = file;
        TrayImage named;
        named.source = file;
        if (auto shown = show_indicator_icon(tray.indicator, named); !shown) return shown;
      } else {
        app_indicator_set_icon_full(tray.indicator, "", "");
      }
    }
    if (!before || before->menu != icon.menu || !tray.menu) {
      // Panels show no indicator without a menu; an empty one stands in.
      GtkWidget* menu = g_object_ref_sink(icon.menu ? build_menu(*icon.menu, tray.pick) : gtk_menu_new());
      app_indicator_set_menu(tray.indicator, GTK_MENU(menu));
      release_menu(tray.menu);
      tray.menu = menu;
    }
    app_indicator_set_title(tray.indicator, icon.tooltip.value_or("").c_str());
    app_indicator_set_label(tray.indicator, icon.title.value_or("").c_str(), "");
    app_indicator_set_status(tray.indicator, icon.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    tray.shown = icon;
    return {};
  }));
}

Status GtkPageMenus::remove_tray_icon(std::string_view id) {
  return ran(main_->call<Status>([&]() -> Status {
    auto found = state_->trays.find(id);
    if (found == state_->trays.end()) return make_error("no tray icon {}", id);
    state_->trays.erase(found);
    return {};
  }));
}

std::optional<GtkPageMenus::ShownTray> GtkPageMenus::shown_tray(std::string_view id) const {
  auto found = state_->trays.find(id);
  if (found == state_->trays.end()) return std::nullopt;
  const State::Tray& tray = *found->second;
  ShownTray out;
  out.active = app_indicator_get_status(tray.indicator) == APP_INDICATOR_STATUS_ACTIVE;
  out.icon_file = tray.icon_file;
  if (const char* title = app_indicator_get_title(tray.indicator)) out.title = title;
  if (const char* label = app_indicator_get_label(tray.indicator)) out.label = label;
  if (tray.menu) describe_menu(tray.menu, 0, out.menu);
  return out;
}

}  // namespace murmex::platform::linux_desktop
