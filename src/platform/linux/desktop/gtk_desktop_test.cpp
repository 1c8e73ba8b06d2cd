#include "platform/linux/desktop/gtk_desktop.h"

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <brotli/encode.h>
#include <gtk/gtk.h>

#include "common/thread.h"
#include "platform/clipboard.h"
#include "platform/consent.h"
#include "platform/desktop_platform.h"
#include "platform/global_shortcuts.h"
#include "platform/input_hooks.h"
#include "platform/key_synthesis.h"
#include "platform/raw_input.h"
#include "platform/system_platform.h"
#include "platform/ui_automation.h"
#include "platform/linux/desktop/gtk_menus.h"
#include "platform/linux/desktop/gtk_page_menus.h"
#include "platform/linux/desktop/testing/desktop_session.h"
#include "platform/linux/desktop/testing/page_menu_probe.h"
#include "platform/testing/child_process.h"
#include "common/utf8_path.h"

// Caches the libraries keep for the life of the process and never free: the
// font configuration and its matches, the text layouts' font caches, the
// JavaScript engine's shared state (which the web views' own allocations
// hang off), and what library constructors set up when they are loaded.
// GLib, GObject and GTK are not on the list, so an object of ours that is
// never released is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:_dl_init\n";
}

// The system libraries keep no frame pointers: without the slow unwinder a
// leak's stack ends in them, and neither the list above nor a reader can
// tell whose it was.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace murmex::platform::linux_desktop {
namespace {

using test_support::DesktopSession;
using test_support::pump_until;

// One recorded call: where it came from and what it carried.
struct Seen {
  std::string window;
  std::string webview;
  std::string command;
  std::string body;
  bool raw = false;
};

// The page under test: the inline script must be refused by the policy; the
// page script asks the program once, reports the answer, and reports every
// event it hears.
constexpr const char* kIndex = R"(<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/app.css">
</head><body><div id="bar">Murmex shell</div><p id="state">waiting</p>
<script>window.__MURMEX_IPC__.invoke('inline', {});</script>
<script src="/app.js"></script></body></html>)";

constexpr const char* kScript = R"(const ipc = window.__MURMEX_IPC__;
const heard = (e) => ipc.invoke('heard', {event: e.event, payload: e.payload});
ipc.listen('dictation-state', heard);
ipc.listen('log://log', heard);
ipc.listen('murmex://resize', heard);
ipc.listen('settings-changed', heard).then((unlisten) => unlisten());
ipc.invoke('hello', {page: location.pathname}).then(
  (value) => { document.getElementById('state').textContent = 'replied ' + value.to; return ipc.invoke('replied', {value}); },
  (error) => ipc.invoke('replied', {error}));
ipc.invoke('fail', new Uint8Array([0, 255, 10])).catch((error) => ipc.invoke('failed', {error}));
)";

constexpr const char* kStyle = "body{background:#fff;font:20px sans-serif} #bar{background:#1565c0;color:#fff;padding:16px}";

std::string brotli(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

constexpr const char* kPolicy = "default-src 'self'; script-src 'self'";

class DesktopShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bool skip = false;
    session_ = DesktopSession::get(why, skip);
    if (!session_ && skip) GTEST_SKIP() << why;
    ASSERT_NE(session_, nullptr) << why;
    // Windows of their own per test: a window lives as long as its host.
    views_ = GtkWebViews::create(session_->desktop().main);
    loop_ = std::make_shared<GtkEventLoop>(session_->desktop().main, views_);
    views().serve_assets([](std::string_view path) -> std::optional<WebAsset> {
      if (path == "/index.html") return WebAsset{kIndex, "text/html", false, kPolicy};
      // Stored compressed, as the embedded pages are.
      if (path == "/app.js") return WebAsset{brotli(kScript), "application/javascript", true, ""};
      if (path == "/app.css") return WebAsset{kStyle, "text/css", false, ""};
      return std::nullopt;
    });
    views().handle_calls([this](PageCallRequest request, PageReply reply) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({request.window, request.webview, request.command, request.body, request.raw_body});
      }
      if (request.command == "fail") return reply(false, "\"refused\"");
      if (request.command != "hello") return reply(true, "null");
      // Answered from another thread, as the program's commands do.
      auto answering = spawn_named("test-reply", [reply, window = request.window] {
        reply(true, "{\"n\":42,\"to\":\"" + window + "\"}");
        reply(true, "{\"n\":0}");  // a second answer is ignored
      });
      ASSERT_TRUE(answering);
      std::lock_guard lock(mutex_);
      threads_.push_back(std::move(*answering));
    });
  }

  void TearDown() override {
    if (!session_) return;
    for (auto& thread : threads_) (void)thread.join();
    loop_.reset();
    views_.reset();
  }

  GtkWebViews& views() { return *views_; }

  WindowOptions page_window(std::string label) {
    WindowOptions options;
    options.label = std::move(label);
    options.page = "index.html";
    options.title = "Murmex test";
    options.inner_size = {480, 200};
    options.data_directory = session_->scratch() / "webdata";
    return options;
  }

  std::vector<Seen> calls(std::string_view command) {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (const auto& seen : seen_)
      if (seen.command == command) out.push_back(seen);
    return out;
  }
  bool wait_for_calls(std::string_view command, std::size_t count) {
    return pump_until([&] { return calls(command).size() >= count; });
  }
  DesktopSession* session_ = nullptr;
  std::shared_ptr<GtkWebViews> views_;
  std::shared_ptr<GtkEventLoop> loop_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::vector<Thread> threads_;
};

TEST_F(DesktopShellTest, PageCallsNameTheirOwnWindowAndGetTheirAnswers) {
  ASSERT_TRUE(views().create_window(page_window("main")));
  ASSERT_TRUE(wait_for_calls("replied", 1));
  WindowOptions second = page_window("second");
  second.visible = false;
  ASSERT_TRUE(views().create_window(second));
  ASSERT_TRUE(wait_for_calls("replied", 2));
  ASSERT_TRUE(wait_for_calls("failed", 2));

  // Each call carries the label of the window whose view sent it, and each
  // answer went back to that page only.
  auto hello = calls("hello");
  ASSERT_EQ(hello.size(), 2u);
  EXPECT_EQ(hello[0].window, "main");
  EXPECT_EQ(hello[0].webview, "main");
  EXPECT_EQ(hello[0].body, "{\"page\":\"/index.html\"}");
  EXPECT_EQ(hello[1].window, "second");
  EXPECT_EQ(hello[1].webview, "second");
  auto replied = calls("replied");
  EXPECT_EQ(replied[0].window, "main");
  EXPECT_EQ(replied[0].body, "{\"value\":{\"n\":42,\"to\":\"main\"}}");
  EXPECT_EQ(replied[1].window, "second");
  EXPECT_EQ(replied[1].body, "{\"value\":{\"n\":42,\"to\":\"second\"}}");

  // Bytes travel as bytes; an error answer rejects the page's promise.
  auto fail = calls("fail");
  ASSERT_EQ(fail.size(), 2u);
  EXPECT_TRUE(fail[0].raw);
  EXPECT_EQ(fail[0].body, std::string("\0\xff\n", 3));
  EXPECT_EQ(calls("failed")[0].body, "{\"error\":\"refused\"}");

  // The policy sent with the page refused its inline script.
  EXPECT_TRUE(calls("inline").empty());
}

TEST_F(DesktopShellTest, EventsReachTheWindowsTheyAreSentTo) {
  ASSERT_TRUE(views().create_window(page_window("events_a")));
  ASSERT_TRUE(views().create_window(page_window("events_b")));
  ASSERT_TRUE(wait_for_calls("replied", 2));

  // Sent from another thread; the payload holds text that would break a
  // script built by pasting it in.
  const std::string payload = "{\"text\":\"\\\"');</script>\xE2\x80\xA8\\\\\"}";
  auto sender = spawn_named("test-events", [&] {
    EXPECT_TRUE(views().emit_to("events_b", PageEvents::kDictationState, payload));
    EXPECT_TRUE(views().emit_all(PageEvents::kSettingsChanged, "{}"));  // nobody listens any more
    EXPECT_TRUE(loop_->send_log_line("[x] line", 3));
  });
  ASSERT_TRUE(sender);
  ASSERT_TRUE(wait_for_calls("heard", 3));
  ASSERT_TRUE(sender->join());
  // Nothing else arrives once the loop has had a turn more.
  pump_until([] { return false; }, std::chrono::milliseconds(200));

  std::multimap<std::string, std::string> heard;
  for (const auto& seen : calls("heard")) heard.emplace(seen.window, seen.body);
  const std::multimap<std::string, std::string> expected = {
      {"events_a", "{\"event\":\"log://log\",\"payload\":{\"level\":3,\"message\":\"[x] line\"}}"},
      {"events_b", "{\"event\":\"dictation-state\",\"payload\":" + payload + "}"},
      {"events_b", "{\"event\":\"log://log\",\"payload\":{\"level\":3,\"message\":\"[x] line\"}}"},
  };
  EXPECT_EQ(heard, expected);
}

TEST_F(DesktopShellTest, WindowCallsFromOtherThreadsRunOnTheMainThread) {
  WindowOptions options = page_window("sized");
  options.position = LogicalPosition{40, 30};
  options.skip_taskbar = true;
  options.always_on_top = true;
  ASSERT_TRUE(views().create_window(options));
  EXPECT_FALSE(views().create_window(options)) << "a taken label";
  WindowOptions missing = page_window("missing");
  missing.page = "nowhere.html";
  auto failed = views().create_window(missing);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("did not load"), std::string::npos) << failed.error();
  EXPECT_FALSE(views().has_window("missing"));

  std::atomic<bool> done = false;
  struct Observed {
    std::vector<std::string> labels;
    bool visible_before = false;
    bool visible_after = true;
    Status resized;
    Result<PhysicalSize> size_at_once = Error{"not read"};
    Status unknown;
    std::optional<Monitor> primary;
    std::vector<Monitor> monitors;
    std::optional<CursorPoint> cursor;
  } seen;
  auto worker = spawn_named("test-windows", [&] {
    seen.labels = views().window_labels();
    seen.visible_before = views().is_window_visible("sized").value_or(false);
    seen.resized = views().set_window_size("sized", {300, 150});
    // A shown window takes its new size a little later; placing it by its
    // size right away (the overlays do) must see the new one.
    seen.size_at_once = views().window_size("sized");
    (void)views().hide_window("sized");
    seen.visible_after = views().is_window_visible("sized").value_or(true);
    seen.unknown = views().show_window("nobody");
    seen.primary = views().primary_monitor();
    seen.monitors = views().monitors();
    seen.cursor = views().cursor_position();
    done = true;
  });
  ASSERT_TRUE(worker);
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  ASSERT_TRUE(worker->join());

  EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "sized"), seen.labels.end());
  EXPECT_TRUE(seen.visible_before);
  EXPECT_TRUE(seen.resized);
  ASSERT_TRUE(seen.size_at_once);
  EXPECT_EQ(*seen.size_at_once, (PhysicalSize{300, 150}));
  EXPECT_FALSE(seen.visible_after);
  ASSERT_FALSE(seen.unknown);
  EXPECT_EQ(seen.unknown.error(), "no window labelled \"nobody\"");
  // The private server has one 1024x768 screen.
  ASSERT_TRUE(seen.primary);
  EXPECT_EQ(*seen.primary, (Monitor{0, 0, 1024, 768, 1.0}));
  EXPECT_EQ(seen.monitors, std::vector<Monitor>{*seen.primary});
  ASSERT_TRUE(seen.cursor);
  EXPECT_EQ(views().monitor_under_cursor(), seen.primary);

  // A hidden window reports the size it was given.
  auto size = views().window_size("sized");
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (PhysicalSize{300, 150}));
  EXPECT_EQ(views().window_scale_factor("sized").value_or(0), 1.0);
}

TEST_F(DesktopShellTest, WindowsCarryACopyOfTheIconSetBeforeTheyWereMade) {
  // The icon GTK gives the window manager, as RGBA rows; none without one.
  const auto icon_of = [this](std::string_view label) -> std::optional<std::vector<std::uint8_t>> {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(views().web_view(label)));
    GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(toplevel));
    if (!icon) return std::nullopt;
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    const int width = gdk_pixbuf_get_width(icon), height = gdk_pixbuf_get_height(icon);
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y) {
      const guchar* row = gdk_pixbuf_get_pixels(icon) + static_cast<std::size_t>(y) * gdk_pixbuf_get_rowstride(icon);
      rows.insert(rows.end(), row, row + static_cast<std::size_t>(width) * 4);
    }
    return rows;
  };
  ASSERT_TRUE(views().create_window(page_window("before")));
  // Three pixels in a row, each of its own colour and opacity.
  std::vector<std::uint8_t> pixels = {5, 150, 105, 255, 255, 255, 255, 128, 0, 0, 0, 0};
  const auto given = pixels;
  views().set_window_icon({3, 1, pixels});
  pixels.assign(pixels.size(), 7);
  ASSERT_TRUE(views().create_window(page_window("after")));
  // Pixels that do not fill the size are not taken: the last good icon stays.
  views().set_window_icon({4, 4, pixels});
  ASSERT_TRUE(views().create_window(page_window("later")));

  EXPECT_EQ(icon_of("before"), std::nullopt);
  EXPECT_EQ(icon_of("after"), given);
  EXPECT_EQ(icon_of("later"), given);
}

TEST_F(DesktopShellTest, ScreenshotOfAWindow) {
  ASSERT_TRUE(views().create_window(page_window("shot")));
  ASSERT_TRUE(wait_for_calls("replied", 1));
  // Let the page draw its answer.
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  const auto png = std::filesystem::current_path() / "desktop_window.png";
  ASSERT_TRUE(test_support::save_snapshot(views(), "shot", png));
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 480);
  // The blue bar at the top shows the page was drawn, not a blank view.
  cairo_surface_flush(image);
  const auto* row = cairo_image_surface_get_data(image) + 20 * cairo_image_surface_get_stride(image);
  const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[200];
  EXPECT_EQ(pixel & 0xffffffu, 0x1565c0u);
  cairo_surface_destroy(image);
}

// The window manager's close button, the desktop's theme setting and a new
// window size, as GTK reports them: the handler keeps or lets go of the
// window, hears each switch between light and dark once per window, and
// hears a resized window's size, which it sends on to that window's page as
// the program does.
TEST_F(DesktopShellTest, CloseRequestsThemeSwitchesAndResizesGoToTheWindowEventHandler) {
  std::vector<WindowEvent> events;
  std::vector<WindowEvent> resizes;
  views().on_window_event([&](const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::Resized) {
      resizes.push_back(event);
      EXPECT_TRUE(views().emit_to(event.window, PageEvents::kWindowResized,
                                  fmt::format(R"({{"width":{},"height":{}}})", event.size.width, event.size.height)));
      return false;
    }
    events.push_back(event);
    if (event.kind != WindowEvent::Kind::CloseRequested || event.window != "kept") return false;
    EXPECT_TRUE(views().hide_window(event.window));
    return true;
  });
  ASSERT_TRUE(views().create_window(page_window("kept")));
  ASSERT_TRUE(views().create_window(page_window("closed")));
  ASSERT_TRUE(wait_for_calls("replied", 2));
  const auto close = [&](const char* label) {
    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(views().web_view(label)))));
    return pump_until([&] { return events.size() == 1; });
  };

  ASSERT_TRUE(close("kept"));
  EXPECT_EQ(events, (std::vector<WindowEvent>{WindowEvent::close_requested("kept")}));
  EXPECT_TRUE(views().has_window("kept"));
  EXPECT_EQ(views().is_window_visible("kept").value_or(true), false);

  events.clear();
  ASSERT_TRUE(close("closed"));
  EXPECT_FALSE(views().has_window("closed"));
  // The label is free again, and the new window takes the page's calls.
  ASSERT_TRUE(views().create_window(page_window("closed")));
  ASSERT_TRUE(wait_for_calls("replied", 3));

  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  const auto set_prefer_dark = [&](gboolean dark) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  };
  const auto set_name = [&](const char* name) { g_object_set(settings, "gtk-theme-name", name, nullptr); };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string theme;  // empty: no event
  };
  const Step steps[] = {
      {"dark variants preferred", [&] { set_prefer_dark(TRUE); }, "Dark"},
      {"another theme, still dark variants", [&] { set_name("HighContrast"); }, ""},
      {"light variants", [&] { set_prefer_dark(FALSE); }, "Light"},
      {"a dark theme by its name", [&] { set_name("Adwaita-dark"); }, "Dark"},
      {"back to the start", [&] { set_name(theme_name); }, "Light"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    events.clear();
    step.change();
    std::vector<WindowEvent> expected;
    if (!step.theme.empty())
      expected = {WindowEvent::theme_changed("closed", step.theme), WindowEvent::theme_changed("kept", step.theme)};
    EXPECT_EQ(events, expected);
  }
  set_prefer_dark(prefer_dark);
  g_free(theme_name);

  // Made at its size, no window was resized; one resized from outside the
  // host (as by the user) is, and only its own page hears of it.
  EXPECT_EQ(resizes, std::vector<WindowEvent>{});
  GtkWindow* resized = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(views().web_view("closed"))));
  const auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(GTK_WIDGET(resized)));
  gtk_window_resize(resized, 640, 360);
  ASSERT_TRUE(pump_until([&] { return !resizes.empty(); }));
  const PhysicalSize size{640 * scale, 360 * scale};
  EXPECT_EQ(resizes, (std::vector<WindowEvent>{WindowEvent::resized("closed", size)}));
  ASSERT_TRUE(wait_for_calls("heard", 1));
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  const auto heard = calls("heard");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].window, "closed");
  EXPECT_EQ(heard[0].body, fmt::format(R"({{"event":"murmex://resize","payload":{{"width":{},"height":{}}}}})",
                                       size.width, size.height));
  views().on_window_event(nullptr);
}

// ---- event loop ------------------------------------------------------------------

TEST(GtkEventLoop, RunsPostedWorkInOrderUntilTheExitRequest) {
  // A main thread of its own: the exit request closes it for good.
  auto main = std::make_shared<MainThread>();
  std::vector<int> ran;
  std::atomic<bool> entered = false;
  auto poster = spawn_named("test-poster", [&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(main->post([&ran, i] { ran.push_back(i); }));
    EXPECT_TRUE(main->post([&] { entered = true; }));
    // A waiting call from this thread runs on the main thread.
    auto on_main = main->call<bool>([&] { return main->is_current(); });
    EXPECT_TRUE(on_main && *on_main);
    main->request_exit(7);
    main->request_exit(9);  // the first request holds
  });
  ASSERT_TRUE(poster);
  EXPECT_EQ(main->run(), 7);
  ASSERT_TRUE(poster->join());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(entered);

  // After the exit nothing more is taken, and a waiting call says so.
  EXPECT_FALSE(main->post([] {}));
  std::optional<Result<int>> late;
  auto waiter = spawn_named("test-late", [&] { late = main->call<int>([] { return 1; }); });
  ASSERT_TRUE(waiter);
  ASSERT_TRUE(waiter->join());
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
  EXPECT_EQ(main->run(), 7);
}

// ---- tray --------------------------------------------------------------------------

TEST_F(DesktopShellTest, TrayShowsTheMenuItIsGivenAndReportsPicks) {
  IndicatorTray tray(session_->desktop().main, "com.murmex.test");
  const auto icon_path = session_->scratch() / "tray_idle.png";
  {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 2);
    gdk_pixbuf_fill(pixbuf, 0x11223344);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, icon_path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
  }
  auto image = tray.load_image(icon_path);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 4u);
  EXPECT_EQ(image->height, 2u);
  ASSERT_EQ(image->rgba.size(), 32u);
  EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.begin() + 4),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_FALSE(tray.load_image(session_->scratch() / "none.png"));
  EXPECT_FALSE(tray.set_tray_menu({})) << "no tray yet";

  std::vector<std::string> picked;
  TrayOptions options;
  options.icon = *image;
  options.tooltip = "Murmex v0.9.3";
  options.on_menu_event = [&](std::string_view id) { picked.emplace_back(id); };
  ASSERT_TRUE(tray.create_tray(options));
  EXPECT_FALSE(tray.create_tray(options)) << "one tray icon";

  const Menu menu = {
      MenuEntry::plain("settings", "Settings...", true, "Ctrl+Shift+S"),
      MenuEntry::plain("preferences", "Preferences", true, "Ctrl+,"),
      MenuEntry::check("model_select:a", "Model A", true, true),
      MenuEntry::submenu("models", "Models", true,
                         {MenuEntry::check("model_select:b", "Model B", true, false),
                          MenuEntry::plain("unload_model", "Unload", false)}),
      MenuEntry::separator(),
      MenuEntry::plain("quit", "Quit", true, "Ctrl+Q"),
  };
  // Installed from another thread, as the program's menu builder does.
  Status installed = Error{"not run"};
  std::atomic<bool> done = false;
  auto installer = spawn_named("test-tray", [&] {
    installed = tray.set_tray_menu(menu);
    done = true;
  });
  ASSERT_TRUE(installer);
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  ASSERT_TRUE(installer->join());
  ASSERT_TRUE(installed) << installed.error();
  const std::vector<std::string> expected = {
      "Settings... <Shift+Ctrl+S>",
      "Preferences <Ctrl+,>",
      "Model A [x]",
      "Models",
      "  Model B [ ]",
      "  Unload (disabled)",
      "-",
      "Quit <Ctrl+Q>",
  };
  EXPECT_EQ(tray.shown_menu(), expected);

  ASSERT_TRUE(tray.activate({3, 0}));
  ASSERT_TRUE(tray.activate({5}));
  EXPECT_FALSE(tray.activate({9}));
  EXPECT_EQ(picked, (std::vector<std::string>{"model_select:b", "quit"}));
  // A check item keeps the state the program gave it, picked again or not:
  // the program's next menu shows a change.
  ASSERT_TRUE(tray.activate({2}));
  ASSERT_TRUE(tray.activate({2}));
  EXPECT_EQ(tray.shown_menu(), expected);
  EXPECT_EQ(picked, (std::vector<std::string>{"model_select:b", "quit", "model_select:a", "model_select:a"}));

  // A new menu replaces the old one entirely.
  ASSERT_TRUE(tray.set_tray_menu({MenuEntry::plain("quit", "Quit", true)}));
  EXPECT_EQ(tray.shown_menu(), std::vector<std::string>{"Quit"});
  EXPECT_TRUE(tray.set_tray_tooltip("Murmex - recording"));
  EXPECT_TRUE(tray.set_tray_visible(false));
  EXPECT_TRUE(tray.set_tray_icon(*image));
}

// ---- the pages' menus, tray icons and images ---------------------------------------

// `pixbuf` encoded as `type` ("png", "ico", "jpeg").
std::string encoded(GdkPixbuf* pixbuf, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)) << type;
  std::string out(buffer ? buffer : "", size);
  g_free(buffer);
  return out;
}

std::string filled_image(int width, int height, guint32 rgba, const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  std::string out = encoded(pixbuf, type);
  g_object_unref(pixbuf);
  return out;
}

TEST_F(DesktopShellTest, PageImagesDecodeFromPngAndIcoBytesOnly) {
  GtkPageMenus menus(session_->desktop().main, views_, "com.murmex.test");
  for (const char* type : {"png", "ico"}) {
    auto image = menus.decode_image(filled_image(3, 2, 0x11223380, type));
    ASSERT_TRUE(image) << type << ": " << image.error();
    EXPECT_EQ(image->width, 3u) << type;
    EXPECT_EQ(image->height, 2u) << type;
    ASSERT_EQ(image->rgba.size(), 24u) << type;
    EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.begin() + 4),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x80}))
        << type;
  }
  const std::string png = filled_image(3, 2, 0x11223380, "png");
  const std::pair<std::string, std::string> refused[] = {
      {filled_image(3, 2, 0x11223380, "jpeg"), "the bytes are not a PNG or ICO image"},
      {"", "the bytes are not a PNG or ICO image"},
      {png.substr(0, 40), "the image cannot be decoded: "},
      {filled_image(2049, 1, 0, "png"), "the image is larger than 2048x2048 pixels"},
  };
  for (const auto& [bytes, why] : refused) {
    auto image = menus.decode_image(bytes);
    ASSERT_FALSE(image) << why;
    EXPECT_TRUE(image.error().starts_with(why)) << image.error();
  }
}

TEST_F(DesktopShellTest, PageMenusPopUpOverTheirWindowAndSitInItsMenuBar) {
  ASSERT_TRUE(views().create_window(page_window("menus")));
  GtkPageMenus menus(session_->desktop().main, views_, "com.murmex.test");
  std::vector<std::string> picked;
  auto pick = [&picked](std::string_view id) { picked.emplace_back(id); };
  TrayImage icon{{}, 2, 2, std::vector<std::uint8_t>(16, 0xff)};
  MenuEntry with_icon = MenuEntry::plain("export", "Export", true);
  with_icon.icon = icon;
  const Menu menu = {
      MenuEntry::plain("save", "Save", true, "CmdOrCtrl+S"),
      MenuEntry::check("wrap", "Wrap lines", true, true),
      MenuEntry::separator(),
      MenuEntry::submenu("more", "More", true, {with_icon, MenuEntry::plain("off", "Off", false)}),
  };
  const std::vector<std::string> shown = {"Save <Ctrl+S>", "Wrap lines [x]", "-", "More", "  Export (icon 2x2)",
                                          "  Off (disabled)"};

  EXPECT_EQ(test_support::shown_popup_menu(), std::vector<std::string>{});
  ASSERT_TRUE(menus.popup_menu("menus", LogicalPosition{20, 30}, menu, pick));
  EXPECT_EQ(test_support::shown_popup_menu(), shown);
  ASSERT_TRUE(test_support::click_in_popup_menu({3, 0}));
  EXPECT_FALSE(test_support::click_in_popup_menu({9}));
  EXPECT_FALSE(menus.popup_menu("nowhere", std::nullopt, menu, pick));

  ASSERT_TRUE(menus.set_window_menu("menus", menu, pick));
  EXPECT_EQ(test_support::shown_window_menu(views(), "menus"), shown);
  ASSERT_TRUE(test_support::click_in_window_menu(views(), "menus", {0}));
  EXPECT_EQ(picked, (std::vector<std::string>{"export", "save"}));
  // A new menu replaces the bar; none removes it, and the page stays.
  ASSERT_TRUE(menus.set_window_menu("menus", Menu{MenuEntry::plain("quit", "Quit", true)}, pick));
  EXPECT_EQ(test_support::shown_window_menu(views(), "menus"), std::vector<std::string>{"Quit"});
  ASSERT_TRUE(menus.set_window_menu("menus", std::nullopt, pick));
  EXPECT_EQ(test_support::shown_window_menu(views(), "menus"), std::vector<std::string>{});
  EXPECT_NE(views().web_view("menus"), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(views().web_view("menus"))));
}

TEST_F(DesktopShellTest, PageTrayIconIsCreatedChangedAndRemoved) {
  GtkPageMenus menus(session_->desktop().main, views_, "com.murmex.test");
  std::vector<std::string> picked;
  PageTrayIcon icon;
  icon.icon = TrayImage{{}, 2, 1, {1, 2, 3, 255, 4, 5, 6, 255}};
  icon.menu = Menu{MenuEntry::plain("show", "Show notes", true)};
  icon.tooltip = "Notes";
  icon.title = "3";
  icon.temp_dir = session_->scratch() / "page-icons";
  ASSERT_TRUE(menus.put_tray_icon("notes", icon, [&picked](std::string_view id) { picked.emplace_back(id); }));

  auto shown = menus.shown_tray("notes");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->active);
  EXPECT_EQ(shown->title, "Notes");
  EXPECT_EQ(shown->label, "3");
  EXPECT_EQ(shown->menu, std::vector<std::string>{"Show notes"});
  EXPECT_EQ(shown->icon_file.parent_path(), *icon.temp_dir);
  // The file the panel loads holds the page's pixels.
  GdkPixbuf* written = gdk_pixbuf_new_from_file(shown->icon_file.c_str(), nullptr);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(pixbuf_image(written).rgba, icon.icon->rgba);
  g_object_unref(written);

  // New pixels get a new file; the old one goes.
  const auto first_file = shown->icon_file;
  icon.icon->rgba = {9, 9, 9, 255, 9, 9, 9, 255};
  icon.visible = false;
  ASSERT_TRUE(menus.put_tray_icon("notes", icon, [&picked](std::string_view id) { picked.emplace_back(id); }));
  shown = menus.shown_tray("notes");
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->active);
  EXPECT_NE(shown->icon_file, first_file);
  EXPECT_FALSE(std::filesystem::exists(first_file));
  EXPECT_TRUE(std::filesystem::exists(shown->icon_file));

  ASSERT_TRUE(menus.remove_tray_icon("notes"));
  EXPECT_EQ(menus.shown_tray("notes"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(shown->icon_file));
  EXPECT_FALSE(menus.remove_tray_icon("notes"));
}

// ---- file dialog -------------------------------------------------------------------

// The file chooser on screen, or null.
GtkWidget* shown_file_chooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* node = windows; node; node = node->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(node->data) && gtk_widget_get_visible(GTK_WIDGET(node->data)))
      found = GTK_WIDGET(node->data);
  g_list_free(windows);
  return found;
}

TEST_F(DesktopShellTest, FileDialogAnswersWithThePickedFileOrNothing) {
  const auto pack = session_->scratch() / "pack.json";
  { std::ofstream(pack) << "{}"; }
  auto& dialog = *session_->desktop().file_dialog;

  // The dialog waits on the main thread, which the test plays; the "user"
  // answers it from a timer that runs while it waits. A file is picked once
  // the chooser shows it selected: the chooser turns down an "Open" without
  // a selection.
  struct User {
    std::filesystem::path pick;  // empty: cancel
    std::string title;
    std::string filter;
    GtkWidget* chooser = nullptr;
    bool answered = false;
  };
  for (const std::filesystem::path& pick : {pack, std::filesystem::path()}) {
    SCOPED_TRACE(pick.empty() ? "cancelled" : "picked");
    User user;
    user.pick = pick;
    const guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto& user = *static_cast<User*>(data);
          if (!user.chooser) {
            user.chooser = shown_file_chooser();
            if (!user.chooser) return G_SOURCE_CONTINUE;
            user.title = gtk_window_get_title(GTK_WINDOW(user.chooser));
            if (GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(user.chooser)))
              user.filter = gtk_file_filter_get_name(filter);
            if (!user.pick.empty()) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(user.chooser), user.pick.c_str());
          }
          GtkDialog* chooser = GTK_DIALOG(user.chooser);
          if (user.pick.empty()) {
            gtk_dialog_response(chooser, GTK_RESPONSE_CANCEL);
          } else {
            gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            const bool shown = selected && user.pick == selected;
            g_free(selected);
            if (!shown) return G_SOURCE_CONTINUE;
            gtk_dialog_response(chooser, GTK_RESPONSE_ACCEPT);
          }
          user.answered = true;
          return G_SOURCE_REMOVE;
        },
        &user);
    std::optional<std::optional<PickedItem>> answer;
    std::atomic<bool> done = false;
    auto asker = spawn_named("test-dialog", [&] {
      answer = dialog.pick_file("Import phrases", "Phrase pack", {"json"});
      done = true;
    });
    ASSERT_TRUE(asker);
    const bool finished = pump_until([&] { return done.load(); });
    if (!user.answered) g_source_remove(timer);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(asker->join());
    EXPECT_EQ(user.title, "Import phrases");
    EXPECT_EQ(user.filter, "Phrase pack");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->has_value(), !pick.empty());
    if (!pick.empty()) {
      EXPECT_EQ((*answer)->path, pick);
      EXPECT_EQ((*answer)->uri, "file://" + pick.string());
    }
  }
}

// Quitting from the tray while the chooser is open ends the wait: nothing
// is picked and the loop is free to end.
TEST_F(DesktopShellTest, FileDialogGivesUpWhenTheLoopEnds) {
  // A main thread of its own: the exit request closes it for good.
  auto main = std::make_shared<MainThread>();
  GtkFileDialog dialog(main);
  const guint timer = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        if (!shown_file_chooser()) return G_SOURCE_CONTINUE;
        static_cast<MainThread*>(data)->request_exit(0);
        return G_SOURCE_REMOVE;
      },
      main.get());
  std::optional<std::optional<PickedItem>> answer;
  auto asker = spawn_named("test-dialog", [&] { answer = dialog.pick_file("Import phrases", "Phrase pack", {"json"}); });
  ASSERT_TRUE(asker);
  EXPECT_EQ(main->run(), 0);
  if (!main->exit_requested()) g_source_remove(timer);
  ASSERT_TRUE(asker->join());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(shown_file_chooser(), nullptr);
}

// ---- start-up without a display ----------------------------------------------------

// Run as a child with the display variables set by the parent: reports what
// starting the desktop platform said.
TEST(DesktopPlatformChild, Report) {
  if (!std::getenv("MURMEX_DESKTOP_CHILD")) GTEST_SKIP() << "run by DesktopPlatform.RefusesToStartWithoutADisplay";
  Platform platform = make_system_platform("com.murmex.test");
  auto installed = install_desktop_back_end(platform, {"com.murmex.test", {}, {}, {}});
  std::printf("RESULT %s\n", installed ? "started" : installed.error().c_str());
  std::fflush(stdout);
}

TEST(DesktopPlatform, RefusesToStartWithoutADisplay) {
  const std::string refused =
      "RESULT no display: the desktop program needs a graphical session (DISPLAY or WAYLAND_DISPLAY)\n";
  // No display named at all, and one named that no server answers.
  for (const std::string display : {"", ":4095"}) {
    auto child = test_support::ChildTest::start(
        utf8_path(test_support::this_test_program()), "DesktopPlatformChild.Report",
        {"MURMEX_DESKTOP_CHILD=1", "DISPLAY=" + display, "WAYLAND_DISPLAY=", "GDK_BACKEND=x11"});
    ASSERT_TRUE(child) << child.error();
    std::string line;
    std::string result;
    while (child->read_line(line)) {
      if (line.starts_with("RESULT ")) result = line;
    }
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(result, refused) << "DISPLAY=" << display;
  }
}

}  // namespace
}  // namespace murmex::platform::linux_desktop

// ---- the services of the display besides the shell --------------------------------

namespace murmex::platform::linux_desktop {
namespace {

// Run as a child on the display the parent names: reports what the desktop
// platform's keyboard, clipboard and focus services, and the Windows-only
// ones, answered.
TEST(DesktopPlatformChild, Services) {
  if (!std::getenv("MURMEX_DESKTOP_CHILD")) GTEST_SKIP() << "run by DesktopPlatform.TakesTheKeyboardClipboardAndFocusOfItsDisplay";
  Platform platform = make_system_platform("com.murmex.test");
  auto installed = install_desktop_back_end(platform, {"com.murmex.test", {}, {}, {}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  auto report = [](const char* what, const std::string& answer) { std::printf("RESULT %s: %s\n", what, answer.c_str()); };
  auto status = [](const Status& s) { return s.ok() ? std::string("ok") : s.error(); };
  report("clipboard write", status(platform.clipboard->write_text("from the desktop ✓")));
  auto text = platform.clipboard->read_text();
  report("clipboard read", text.ok() ? *text : text.error());
  const auto hotkey = *parse_shell_hotkey("ctrl+alt+F12");
  report("shortcut", status(platform.global_shortcuts->register_hotkey(hotkey, [](auto&&...) {})));
  report("registered", platform.global_shortcuts->is_registered(hotkey) ? "yes" : "no");
  report("keys", status(platform.key_synthesis->click(0x7B)));  // F12
  auto hooks = platform.input_hooks->open_session();
  report("hook", status(hooks->install_keyboard_hook([](const KeyInput&) { return HookDecision::Pass; })));
  auto raw = platform.raw_input->open_raw_session();
  report("raw input", raw.ok() ? status((*raw)->register_keyboard()) : raw.error());
  auto uia = platform.ui_automation->open_session(1000);
  report("ui automation", uia.ok() ? "opened" : uia.error());
  const auto consent = read_microphone_consent(*platform.registry);
  report("consent", consent == MicrophoneConsent{} ? "unknown" : "known");
  std::fflush(stdout);
}

TEST(DesktopPlatform, TakesTheKeyboardClipboardAndFocusOfItsDisplay) {
  std::string why;
  bool skip = false;
  auto* session = test_support::DesktopSession::get(why, skip);
  if (!session && skip) GTEST_SKIP() << why;
  ASSERT_NE(session, nullptr) << why;
  auto child = test_support::ChildTest::start(
      utf8_path(test_support::this_test_program()), "DesktopPlatformChild.Services",
      {"MURMEX_DESKTOP_CHILD=1", "DISPLAY=" + session->display(), "WAYLAND_DISPLAY=", "GDK_BACKEND=x11"});
  ASSERT_TRUE(child) << child.error();
  std::vector<std::string> results;
  std::string line;
  while (child->read_line(line)) {
    if (!line.starts_with("RESULT ")) continue;
    if (line.ends_with('\n')) line.pop_back();
    results.push_back(line.substr(7));
  }
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(results, (std::vector<std::string>{
                         "clipboard write: ok",
                         "clipboard read: from the desktop ✓",
                         "shortcut: ok",
                         "registered: yes",
                         "keys: ok",
                         "hook: ok",
                         "raw input: ok",
                         // Windows-only: the features that need them use their fallbacks.
                         "ui automation: UI Automation is not available on this system",
                         "consent: unknown",
                     }));
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
