// The desktop shell on Linux: GTK 3 windows with WebKitGTK web views, the
// GLib main loop, an Ayatana AppIndicator tray icon and the GTK file chooser.
// GTK is started by install_desktop_back_end on the thread that calls it,
// which becomes the main thread. The program has all this in its desktop
// module (platform/linux/desktop_module.h), never in the executable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_platform.h"
#include "platform/desktop_shell.h"
#include "platform/file_dialog.h"
#include "platform/linux/desktop/main_thread.h"
#include "platform/linux/desktop/web_views.h"

namespace murmex::platform::linux_desktop {

// Starts GTK on the calling thread; the error when there is no display.
Status start_gtk();

class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop(std::shared_ptr<MainThread> main, std::shared_ptr<GtkWebViews> views)
      : main_(std::move(main)), views_(std::move(views)) {}
  Status post(std::function<void()> job) override { return main_->post(std::move(job)); }
  int run() override { return main_->run(); }
  void request_exit(int code) override { main_->request_exit(code); }
  // As the event "log://log" with {level, message} to every window.
  Status send_log_line(std::string_view message, int level) override;

 private:
  std::shared_ptr<MainThread> main_;
  std::shared_ptr<GtkWebViews> views_;
};

// The tray icon through Ayatana AppIndicator. The indicator shows its menu
// on any click, so `menu_on_left_click` cannot be turned off, and it has no
// tooltip: the tooltip becomes the indicator's title, which panels show in
// its place.
class IndicatorTray final : public TrayHost {
 public:
  explicit IndicatorTray(std::shared_ptr<MainThread> main, std::string identifier);
  ~IndicatorTray() override;
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  Result<TrayImage> load_image(const std::filesystem::path& path) const override;
  Status create_tray(TrayOptions options) override;
  Status set_tray_icon(TrayImage image) override;
  Status set_tray_menu(Menu menu) override;
  Status set_tray_tooltip(std::string tooltip) override;
  Status set_tray_visible(bool visible) override;

  // For tests; main thread only. Only this object reaches the indicator's
  // menu: a panel reads it over the session bus, which the tests of this
  // library run without.
  // The installed menu as its widgets show it, one line per item: an indent
  // of two spaces per submenu level, then "-" for a separator, or the label
  // followed by " [x]"/" [ ]" for check items, " (disabled)" when not
  // sensitive and " <accelerator>" when one is shown.
  std::vector<std::string> shown_menu() const;
  // Activates the item of the installed menu at `path` (indexes per level),
  // as a click would; false when there is no such item.
  bool activate(const std::vector<int>& path);

 private:
  struct State;
  std::shared_ptr<MainThread> main_;
  std::string identifier_;
  std::unique_ptr<State> state_;  // main thread only
};

// The GTK file chooser, modal, for one file to open or to save. Nothing is
// picked when the main thread's loop is told to end while it is open.
class GtkFileDialog final : public FileDialog {
 public:
  explicit GtkFileDialog(std::shared_ptr<MainThread> main) : main_(std::move(main)) {}
  std::optional<PickedItem> pick_file(const std::string& title, const std::string& filter_name,
                                      const std::vector<std::string>& extensions) override;
  std::optional<PickedItem> pick_save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::filesystem::path& suggested) override;

 private:
  std::shared_ptr<MainThread> main_;
};

// The shell's services over one main thread, for install_desktop_back_end
// and for tests that need the concrete types. Requires start_gtk() first.
struct GtkDesktop {
  std::shared_ptr<MainThread> main;
  std::shared_ptr<GtkWebViews> views;
  std::shared_ptr<GtkEventLoop> loop;
  std::shared_ptr<IndicatorTray> tray;
  std::shared_ptr<GtkFileDialog> file_dialog;
};
GtkDesktop make_gtk_desktop(std::string_view identifier);

// The desktop back end: starts GTK on the calling thread (an error that says
// why without a display), then puts the windows and web views, event loop,
// tray, dialogs and menus, the display's keyboard, clipboard and focus, and
// the microphones and speakers into `platform`, which holds the system's
// services already.
Status install_desktop_back_end(Platform& platform, const DesktopLaunch& launch);

}  // namespace murmex::platform::linux_desktop
