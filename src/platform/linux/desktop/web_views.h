// The program's windows on GTK 3, each holding one WebKitGTK web view, with
// what the views show and how their pages call the program:
// - pages come from the "murmex" scheme (murmex://localhost/<path>) served
//   by the WebAssetSource, with Content-Type and the HTML pages'
//   Content-Security-Policy as response headers, so the web view enforces
//   the policy itself; Brotli-compressed assets are expanded first, as the
//   web view does not decode a custom scheme's Content-Encoding;
// - files come from the "asset" scheme: asset://localhost/<address>, where
//   the address (percent-decoded) is handed to the WebFileResolver, and a
//   Range of bytes is answered with that part (206) and Content-Range;
// - a window only ever shows the program's own pages (page_navigation.h):
//   every other navigation, a drop and a new window is refused, and a web
//   link the user follows goes to the system's browser through the link
//   opener; the call channel's script is given to the program's own pages
//   only;
// - each view has its own script-message channel, so a call names the window
//   whose view carried it, and the document's address is the one the view
//   shows, whatever the page puts in the message;
// - the web views' data and cache folders (in a window's data_directory,
//   or else the engine's own under the program's name in the user's data
//   and cache folders) are the user's alone, made so before the engine
//   writes to them;
// - answers and events go back as small scripts evaluated in the page;
// - a close request (the window manager's close button) and a switch of the
//   GTK theme between light and dark go to the window-event handler.
// Every widget call happens on the main thread; calls from other threads are
// carried there and waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/events.h"
#include "platform/linux/desktop/main_thread.h"
#include "platform/served_pages.h"
#include "platform/web_content.h"
#include "platform/window_event_slot.h"
#include "platform/window_host.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _GdkPixbuf GdkPixbuf;

namespace murmex::platform::linux_desktop {

class GtkWebViews final : public WindowHost,
                          public WebContent,
                          public EventSink,
                          public std::enable_shared_from_this<GtkWebViews> {
 public:
  static std::shared_ptr<GtkWebViews> create(std::shared_ptr<MainThread> main);
  ~GtkWebViews() override;
  GtkWebViews(const GtkWebViews&) = delete;
  GtkWebViews& operator=(const GtkWebViews&) = delete;

  // WindowHost
  bool has_window(std::string_view label) const override;
  Result<PhysicalSize> window_size(std::string_view label) const override;
  Result<double> window_scale_factor(std::string_view label) const override;
  Status set_window_position(std::string_view label, LogicalPosition position) override;
  std::optional<Monitor> monitor_under_cursor() const override;
  std::vector<std::string> window_labels() const override;
  Result<bool> is_window_visible(std::string_view label) const override;
  Status unminimize_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  // Fails, leaving no window behind, when the page does not finish loading
  // within the load limit.
  Status create_window(const WindowOptions& options) override;
  void set_window_icon(WindowIcon icon) override;
  Status set_window_size(std::string_view label, LogicalSize size) override;
  Status hide_window(std::string_view label) override;
  Status raise_topmost(std::string_view label) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<CursorPoint> cursor_position() const override;
  // A close that is not refused destroys the window and its page, once its
  // first page has loaded.
  void on_window_event(WindowEventHandler handler) override;

  // WebContent
  void serve_assets(WebAssetSource source) override;
  void serve_files(WebFileResolver resolver) override;
  void handle_calls(PageCallHandler handler) override;

  // EventSink. Events are queued for the main thread and not waited for;
  // a window that does not exist receives nothing.
  Status emit(EventName event, const EventTarget& target, std::string payload_json) override;
  // The same for any name: the forwarded log lines ("log://log") are not one
  // of the program's page events.
  Status emit_named(std::string_view event, const EventTarget& target, std::string payload_json);

  // Hands an address the user followed a link to to the system's browser.
  // Without one, such links are refused like any other foreign address.
  void open_links_with(LinkOpener opener);

  // The web view of window `label`, or null; main thread only (snapshots,
  // measurements).
  WebKitWebView* web_view(std::string_view label) const;

 private:
  struct Window;
  explicit GtkWebViews(std::shared_ptr<MainThread> main);

  Window* find(std::string_view label) const;
  WebKitWebContext* context_for(const std::optional<std::filesystem::path>& data_directory);
  Status create_on_main(const WindowOptions& options);
  void on_page_call(Window& window, std::uint64_t call_id, PageCallRequest request);
  // Whether the view of `window` may go where `action` leads; a link to
  // open elsewhere is handed to the link opener here. Main thread only.
  bool allow_navigation(const Window& window, WebKitNavigationAction* action, bool new_window);
  void deliver(std::uint64_t window_id, std::uint64_t generation, const std::string& script);
  void on_close_request(const std::string& label);
  void watch_theme();
  void on_theme_setting();
  template <typename T, typename F>
  Result<T> on_window(std::string_view label, F f) const;

  std::shared_ptr<MainThread> main_;
  std::shared_ptr<ServedPages> served_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;  // main thread only
  std::map<std::string, WebKitWebContext*> contexts_;                  // by data folder; main thread only
  std::uint64_t next_window_id_ = 1;
  GdkPixbuf* icon_ = nullptr;  // given to each window made; main thread only
  WindowEventSlot events_;     // set from any thread, reported to on the main thread
  void* watched_settings_ = nullptr;  // the GtkSettings whose theme is followed; main thread only
  std::string theme_;                 // "Light" or "Dark" as last seen; main thread only
  std::chrono::milliseconds load_limit_{30000};
};

}  // namespace murmex::platform::linux_desktop
