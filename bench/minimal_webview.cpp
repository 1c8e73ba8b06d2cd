// The least a GTK program needs to show the benchmark page: one window, one
// WebKitGTK web view, the page served from memory through a URI scheme of its
// own. The floor the back end (backend_webview.cpp) is compared against by
// compare_webview.sh.
//
// Usage: minimal_webview                 prints LOADED once the page loaded, then idles
//        minimal_webview --roundtrips N  also times N bare echo round trips, prints them and exits
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webview_bench_page.h"

namespace {

int round_trips = 0;
WebKitWebView* view = nullptr;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(murmex::bench::kBenchPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(murmex::bench::kBenchPage)),
                                   "text/html");
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  murmex::bench::say_loaded();
  if (round_trips > 0) murmex::bench::run_in_page(view, "benchEcho(" + std::to_string(round_trips) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--roundtrips") == 0) round_trips = std::atoi(argv[2]);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "minimal_webview: no display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", serve_page, nullptr, nullptr);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  std::function<void(std::string)> on_report = [](std::string line) {
    std::printf("ROUNDTRIPS %s\n", line.c_str());
    std::fflush(stdout);
    gtk_main_quit();
  };
  murmex::bench::add_bench_handlers(view, &on_report);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 680, 570);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "bench://localhost/index.html");
  gtk_main();
  return 0;
}
