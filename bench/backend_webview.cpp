// The program's desktop back end showing the benchmark page: a window made by
// the GTK window host, the page served through the program's own scheme, the
// page's calls carried by __MURMEX_IPC__ to a handler that answers at once.
// compare_webview.sh runs it beside minimal_webview.cpp.
//
// Usage: backend_webview                 prints LOADED once the page loaded, then idles
//        backend_webview --roundtrips N  also times N calls through __MURMEX_IPC__ and N bare
//                                        echoes in the same web view, prints them and exits
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/desktop/gtk_desktop.h"
#include "webview_bench_page.h"

int main(int argc, char** argv) {
  using namespace murmex::platform;
  int round_trips = 0;
  if (argc == 3 && std::strcmp(argv[1], "--roundtrips") == 0) round_trips = std::atoi(argv[2]);
  if (auto started = linux_desktop::start_gtk(); !started) {
    std::fprintf(stderr, "backend_webview: %s\n", started.error().c_str());
    return 1;
  }
  auto desktop = linux_desktop::make_gtk_desktop("com.murmex.bench");
  desktop.views->serve_assets([](std::string_view path) -> std::optional<WebAsset> {
    if (path != "/index.html") return std::nullopt;
    return WebAsset{murmex::bench::kBenchPage, "text/html", false, ""};
  });
  desktop.views->handle_calls([](PageCallRequest, PageReply reply) { reply(true, "null"); });

  WindowOptions options;
  options.label = "main";
  options.page = "index.html";
  options.title = "Murmex";
  options.inner_size = {680, 570};
  if (auto made = desktop.views->create_window(options); !made) {
    std::fprintf(stderr, "backend_webview: %s\n", made.error().c_str());
    return 1;
  }
  murmex::bench::say_loaded();

  WebKitWebView* view = desktop.views->web_view("main");
  std::function<void(std::string)> on_report = [&](std::string line) {
    std::printf("ROUNDTRIPS %s\n", line.c_str());
    std::fflush(stdout);
    if (line.starts_with("ipc "))
      murmex::bench::run_in_page(view, "benchEcho(" + std::to_string(round_trips) + ")");
    else
      desktop.loop->request_exit(0);
  };
  murmex::bench::add_bench_handlers(view, &on_report);
  if (round_trips > 0) murmex::bench::run_in_page(view, "benchIpc(" + std::to_string(round_trips) + ")");
  return desktop.loop->run();
}
