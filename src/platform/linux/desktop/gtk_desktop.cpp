#include "platform/linux/desktop/gtk_desktop.h"

#include <cstdlib>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "common/json_text.h"
#include "platform/linux/desktop/gtk_menus.h"
#include "platform/linux/desktop/gtk_message_dialog.h"
#include "platform/linux/desktop/gtk_page_menus.h"
#include "platform/linux/desktop/gtk_page_relay.h"
#include "platform/linux/desktop/gtk_window_control.h"
#include "platform/linux/audio/pulse_audio.h"
#include "platform/process_launcher.h"
#include "platform/linux/x11/x11_services.h"

namespace murmex::platform::linux_desktop {

namespace {

constexpr const char* kNoDisplay =
    "no display: the desktop program needs a graphical session (DISPLAY or WAYLAND_DISPLAY)";

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

Status start_gtk() {
  if (!set_in_environment("DISPLAY") && !set_in_environment("WAYLAND_DISPLAY")) return Error{kNoDisplay};
  if (!gtk_init_check(nullptr, nullptr)) return Error{kNoDisplay};
  return {};
}

Status GtkEventLoop::send_log_line(std::string_view message, int level) {
  std::string payload;
  json::ObjectWriter writer(payload);
  writer.integer("level", level);
  writer.string("message", message);
  writer.finish();
  return views_->emit_named("log://log", EventTarget::all_windows(), std::move(payload));
}

// ---- tray ---------------------------------------------------------------------

struct IndicatorTray::State {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(std::string_view)> on_menu_event;

  ~State() {
    if (indicator) g_object_unref(indicator);
    if (menu) g_object_unref(menu);
  }
};

IndicatorTray::IndicatorTray(std::shared_ptr<MainThread> main, std::string identifier)
    : main_(std::move(main)), identifier_(std::move(identifier)), state_(std::make_unique<State>()) {}

IndicatorTray::~IndicatorTray() = default;

Result<TrayImage> IndicatorTray::load_image(const std::filesystem::path& path) const {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!loaded) {
    Error failure = make_error("cannot read the image {}: {}", path.string(), error ? error->message : "unknown");
    if (error) g_error_free(error);
    return failure;
  }
  TrayImage image = pixbuf_image(loaded);
  g_object_unref(loaded);
  image.source = path;
  return image;
}

Status IndicatorTray::create_tray(TrayOptions options) {
  auto result = main_->call<Status>([&]() -> Status {
    if (state_->indicator) return make_error("the tray icon exists already");
    state_->indicator = app_indicator_new(identifier_.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    state_->on_menu_event = std::move(options.on_menu_event);
    if (auto shown = show_indicator_icon(state_->indicator, options.icon); !shown) return shown;
    app_indicator_set_title(state_->indicator, options.tooltip.c_str());
    // An indicator without a menu is not shown by the panels; an empty one
    // stands in until the program installs its own.
    state_->menu = g_object_ref_sink(gtk_menu_new());
    app_indicator_set_menu(state_->indicator, GTK_MENU(state_->menu));
    app_indicator_set_status(state_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  });
  if (!result) return std::move(result).take_error();
  return *result;
}

namespace {
Status no_tray() { return make_error("the tray icon has not been created"); }
}  // namespace

Status IndicatorTray::set_tray_icon(TrayImage image) {
  auto result = main_->call<Status>([&]() -> Status {
    if (!state_->indicator) return no_tray();
    return show_indicator_icon(state_->indicator, image);
  });
  if (!result) return std::move(result).take_error();
  return *result;
}

Status IndicatorTray::set_tray_menu(Menu menu) {
  auto result = main_->call<Status>([&]() -> Status {
    if (!state_->indicator) return no_tray();
    auto on_pick = std::make_shared<std::function<void(std::string_view)>>(state_->on_menu_event);
    GtkWidget* built = g_object_ref_sink(build_menu(menu, on_pick));
    app_indicator_set_menu(state_->indicator, GTK_MENU(built));
    if (state_->menu) {
      gtk_widget_destroy(state_->menu);
      g_object_unref(state_->menu);
    }
    state_->menu = built;
    return {};
  });
  if (!result) return std::move(result).take_error();
  return *result;
}

Status IndicatorTray::set_tray_tooltip(std::string tooltip) {
  auto result = main_->call<Status>([&]() -> Status {
    if (!state_->indicator) return no_tray();
    app_indicator_set_title(state_->indicator, tooltip.c_str());
    return {};
  });
  if (!result) return std::move(result).take_error();
  return *result;
}

Status IndicatorTray::set_tray_visible(bool visible) {
  auto result = main_->call<Status>([&]() -> Status {
    if (!state_->indicator) return no_tray();
    app_indicator_set_status(state_->indicator,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  });
  if (!result) return std::move(result).take_error();
  return *result;
}

std::vector<std::string> IndicatorTray::shown_menu() const {
  std::vector<std::string> out;
  if (state_->indicator)
    if (GtkMenu* menu = app_indicator_get_menu(state_->indicator)) describe_menu(GTK_WIDGET(menu), 0, out);
  return out;
}

bool IndicatorTray::activate(const std::vector<int>& path) {
  if (!state_->indicator || path.empty()) return false;
  return activate_menu_item(GTK_WIDGET(app_indicator_get_menu(state_->indicator)), path);
}

// ---- file dialog ---------------------------------------------------------------

namespace {

void add_file_filter(GtkFileChooser* chooser, const std::string& name, const std::vector<std::string>& extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  for (const std::string& extension : extensions) {
    // Patterns match case-sensitively; "JSON" files count as well.
    std::string pattern = "*.";
    for (unsigned char c : extension) {
      if (g_ascii_isalpha(c))
        pattern += std::string("[") + static_cast<char>(g_ascii_tolower(c)) + static_cast<char>(g_ascii_toupper(c)) + "]";
      else
        pattern += static_cast<char>(c);
    }
    gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);
}

// Runs the chooser to its answer and destroys it. Shown and waited for here
// rather than through gtk_dialog_run: its private loop would outlive an exit
// request, while this wait gives up then, and everything else on the main
// thread keeps running meanwhile.
std::optional<PickedItem> run_file_chooser(GtkWidget* dialog, const MainThread& main) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::optional<int> response;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint answer, gpointer data) {
                     *static_cast<std::optional<int>*>(data) = answer;
                   }),
                   &response);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show(dialog);
  while (!response && !main.exit_requested()) g_main_context_iteration(nullptr, TRUE);
  g_signal_handlers_disconnect_by_data(dialog, &response);
  std::optional<PickedItem> item;
  if (response == GTK_RESPONSE_ACCEPT) {
    char* uri = gtk_file_chooser_get_uri(chooser);
    char* path = gtk_file_chooser_get_filename(chooser);
    if (uri || path) {
      item = PickedItem{};
      if (path) item->path = std::filesystem::path(path);
      if (uri) item->uri = uri;
    }
    g_free(uri);
    g_free(path);
  }
  gtk_widget_destroy(dialog);
  return item;
}

}  // namespace

std::optional<PickedItem> GtkFileDialog::pick_file(const std::string& title, const std::string& filter_name,
                                                   const std::vector<std::string>& extensions) {
  auto picked = main_->call<std::optional<PickedItem>>([&]() -> std::optional<PickedItem> {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, FALSE);
    if (!extensions.empty()) add_file_filter(chooser, filter_name, extensions);
    return run_file_chooser(dialog, *main_);
  });
  return picked ? std::move(*picked) : std::nullopt;
}

std::optional<PickedItem> GtkFileDialog::pick_save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                                        const std::filesystem::path& suggested) {
  auto picked = main_->call<std::optional<PickedItem>>([&]() -> std::optional<PickedItem> {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    for (const FileFilter& filter : filters)
      if (!filter.extensions.empty()) add_file_filter(chooser, filter.name, filter.extensions);
    if (suggested.is_absolute() && suggested.has_parent_path())
      gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
    if (suggested.has_filename()) gtk_file_chooser_set_current_name(chooser, suggested.filename().c_str());
    return run_file_chooser(dialog, *main_);
  });
  return picked ? std::move(*picked) : std::nullopt;
}

// ---- assembly ------------------------------------------------------------------

GtkDesktop make_gtk_desktop(std::string_view identifier) {
  GtkDesktop desktop;
  desktop.main = std::make_shared<MainThread>();
  desktop.views = GtkWebViews::create(desktop.main);
  desktop.loop = std::make_shared<GtkEventLoop>(desktop.main, desktop.views);
  desktop.tray = std::make_shared<IndicatorTray>(desktop.main, std::string(identifier));
  desktop.file_dialog = std::make_shared<GtkFileDialog>(desktop.main);
  return desktop;
}

Status install_desktop_back_end(Platform& platform, const DesktopLaunch& launch) {
  if (auto started = start_gtk(); !started) return started;
  auto desktop = make_gtk_desktop(launch.identifier);
  // A web link the user follows in a window opens where every other address
  // the program hands out does.
  desktop.views->open_links_with(
      [launcher = platform.launcher](std::string_view address) { return launcher->open_uri(address); });
  platform.windows = desktop.views;
  platform.web = desktop.views;
  platform.events = desktop.views;
  platform.event_loop = desktop.loop;
  platform.tray = desktop.tray;
  platform.file_dialog = desktop.file_dialog;
  platform.window_control = std::make_shared<GtkWindowControl>(desktop.main, desktop.views);
  platform.message_dialog = std::make_shared<GtkMessageBoxes>(desktop.main);
  platform.page_relay = std::make_shared<GtkPageRelay>(desktop.views);
  platform.page_menus = std::make_shared<GtkPageMenus>(desktop.main, desktop.views, launch.identifier);
  // The same display GTK opened ($DISPLAY).
  x11::install_x11_services(platform, {}, [main = desktop.main](std::function<void()> job) { return main->post(std::move(job)); });
  platform.audio = make_pulse_audio_host(launch.identifier);
  return {};
}

}  // namespace murmex::platform::linux_desktop
