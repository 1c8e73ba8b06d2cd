#include "platform/linux/desktop/gtk_window_control.h"

#include <cmath>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/build_info.h"

namespace murmex::platform::linux_desktop {

namespace {

// What was last asked of the window, kept on the window itself so that it
// goes with it.
constexpr const char* kKeepAboveKey = "murmex-keep-above";
constexpr const char* kMinSizeKey = "murmex-min-size";

GtkWindow* window_of(const GtkWebViews& views, std::string_view label) {
  WebKitWebView* view = views.web_view(label);
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Runs `f` with the window of `label` on the main thread.
template <typename T, typename F>
Result<T> on_window(MainThread& main, const GtkWebViews& views, std::string_view label, F f) {
  auto result = main.call<Result<T>>([&]() -> Result<T> {
    GtkWindow* window = window_of(views, label);
    if (!window) return make_error("no window labelled \"{}\"", label);
    return f(window);
  });
  if (!result) return std::move(result).take_error();
  return std::move(*result);
}

template <typename F>
Status change(MainThread& main, const GtkWebViews& views, std::string_view label, F f) {
  auto done = on_window<bool>(main, views, label, [&](GtkWindow* window) -> Result<bool> {
    if (auto applied = f(window); !applied) return std::move(applied).take_error();
    return true;
  });
  if (!done) return std::move(done).take_error();
  return {};
}

GdkWindowState gdk_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

bool prefers_dark(GtkWindow* window) {
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
  gboolean dark = FALSE;
  char* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  // Dark variants of themes are installed under names of their own ("Adwaita-dark").
  const bool dark_theme = theme && g_str_has_suffix(theme, "-dark");
  g_free(theme);
  return dark || dark_theme;
}

WindowState read_state(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  WindowState state;
  const char* title = gtk_window_get_title(window);
  state.title = title ? title : "";
  const GdkWindowState shown = gdk_state(window);
  state.maximized = gtk_window_is_maximized(window);
  state.minimized = (shown & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.fullscreen = (shown & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  // Asked for elsewhere (the window's options, the overlay's raise): the
  // window manager's word.
  gpointer above = g_object_get_data(G_OBJECT(window), kKeepAboveKey);
  state.always_on_top = above ? GPOINTER_TO_INT(above) == 2 : (shown & GDK_WINDOW_STATE_ABOVE) != 0;
  state.resizable = gtk_window_get_resizable(window);
  // Windows made without both buttons are utility windows (web_views.cpp).
  const bool normal = gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_UTILITY;
  state.maximizable = normal && state.resizable;
  state.minimizable = normal;
  state.closable = gtk_window_get_deletable(window);
  state.enabled = gtk_widget_get_sensitive(widget);
  state.theme = prefers_dark(window) ? WindowTheme::Dark : WindowTheme::Light;
  if (auto* min = static_cast<LogicalSize*>(g_object_get_data(G_OBJECT(window), kMinSizeKey))) state.min_size = *min;
  const int scale = gtk_widget_get_scale_factor(widget);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  state.inner_size = {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk && gtk_widget_get_mapped(widget)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    state.x = frame.x * scale;
    state.y = frame.y * scale;
  } else {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    state.x = x * scale;
    state.y = y * scale;
  }
  return state;
}

}  // namespace

Result<WindowState> GtkWindowControl::window_state(std::string_view label) const {
  return on_window<WindowState>(*main_, *views_, label, [](GtkWindow* window) -> Result<WindowState> {
    return read_state(window);
  });
}

Status GtkWindowControl::minimize(std::string_view label) {
  return change(*main_, *views_, label, [](GtkWindow* window) -> Status {
    gtk_window_iconify(window);
    return {};
  });
}

Status GtkWindowControl::set_maximized(std::string_view label, bool maximized) {
  return change(*main_, *views_, label, [maximized](GtkWindow* window) -> Status {
    if (maximized) {
      gtk_window_deiconify(window);
      gtk_window_maximize(window);
    } else {
      gtk_window_unmaximize(window);
    }
    return {};
  });
}

Status GtkWindowControl::set_always_on_top(std::string_view label, bool on_top) {
  return change(*main_, *views_, label, [on_top](GtkWindow* window) -> Status {
    gtk_window_set_keep_above(window, on_top);
    // 1 and 2, not 0 and 1: no data at all reads as a null pointer.
    g_object_set_data(G_OBJECT(window), kKeepAboveKey, GINT_TO_POINTER(on_top ? 2 : 1));
    return {};
  });
}

Status GtkWindowControl::set_resizable(std::string_view label, bool resizable) {
  return change(*main_, *views_, label, [resizable](GtkWindow* window) -> Status {
    // GTK gives a window the user cannot resize its default size: that is
    // the size it has now, not the one it was first shown at.
    if (!resizable) {
      int width = 0;
      int height = 0;
      gtk_window_get_size(window, &width, &height);
      gtk_window_set_default_size(window, width, height);
    }
    gtk_window_set_resizable(window, resizable);
    return {};
  });
}

Status GtkWindowControl::set_min_size(std::string_view label, std::optional<LogicalSize> size) {
  return change(*main_, *views_, label, [size](GtkWindow* window) -> Status {
    if (!size) {
      gtk_window_set_geometry_hints(window, nullptr, nullptr, GdkWindowHints{});
      g_object_set_data(G_OBJECT(window), kMinSizeKey, nullptr);
      return {};
    }
    GdkGeometry geometry;
    std::memset(&geometry, 0, sizeof geometry);
    geometry.min_width = static_cast<int>(std::lround(size->width));
    geometry.min_height = static_cast<int>(std::lround(size->height));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    g_object_set_data_full(G_OBJECT(window), kMinSizeKey, new LogicalSize(*size),
                           [](gpointer data) { delete static_cast<LogicalSize*>(data); });
    // The window grows to the new minimum now rather than at its next resize.
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    if (width < geometry.min_width || height < geometry.min_height)
      gtk_window_resize(window, std::max(width, geometry.min_width), std::max(height, geometry.min_height));
    return {};
  });
}

Status GtkWindowControl::start_dragging(std::string_view label) {
  return change(*main_, *views_, label, [label](GtkWindow* window) -> Status {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window)))
      return make_error("window \"{}\" is not shown, so the pointer cannot move it", label);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return make_error("there is no pointer to move window \"{}\" with", label);
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gdk, nullptr, &mask);
    int button = 0;
    for (int b = 1; b <= 5 && button == 0; ++b)
      if (mask & (GDK_BUTTON1_MASK << (b - 1))) button = b;
    int x = 0;
    int y = 0;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (button == 0 || !under || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(gdk))
      return make_error("no pointer button is held down over window \"{}\"", label);
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, button, x, y, gtk_get_current_event_time());
    return {};
  });
}

Status GtkWindowControl::toggle_devtools(std::string_view label) {
  auto done = main_->call<Status>([&]() -> Status {
    WebKitWebView* view = views_->web_view(label);
    if (!view) return make_error("no window labelled \"{}\"", label);
    if (!build_info::developer_tools()) return Error{std::string(kNoDeveloperTools)};
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // The inspector has a web view of its own exactly while it is open.
    if (webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return {};
  });
  if (!done) return std::move(done).take_error();
  return *done;
}

}  // namespace murmex::platform::linux_desktop
