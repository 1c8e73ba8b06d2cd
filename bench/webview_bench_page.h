// What both web-view benchmarks show and how they answer their page: the same
// embedded page, a bare script-message echo, and the report line of a run.
// The minimal program and the back-end program include this, so the two
// differ only in what carries the page.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace murmex::bench {

// One small page: some text to lay out, and the two round-trip loops, timed by
// the page itself. Each reports "<kind> <round trips per second>" through the
// "report" message handler.
inline constexpr const char* kBenchPage = R"(<!doctype html><html><head><meta charset="utf-8">
<title>Murmex</title><style>body{font:16px sans-serif;margin:0} header{background:#1565c0;color:#fff;padding:12px}</style>
</head><body><header>Murmex</header><main><p>Press the hotkey and speak.</p></main>
<script>
const report = (kind, n, ms) => window.webkit.messageHandlers.report.postMessage(kind + ' ' + (n * 1000 / ms));
window.benchEcho = async (n) => {
  const t0 = performance.now();
  for (let i = 0; i < n; i++)
    await new Promise((resolve) => { window.__echoed = resolve; window.webkit.messageHandlers.echo.postMessage(i); });
  report('echo', n, performance.now() - t0);
};
window.benchIpc = async (n) => {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await window.__MURMEX_IPC__.invoke('ping', {});
  report('ipc', n, performance.now() - t0);
};
</script></body></html>)";

// Adds the bare echo (answers each message with a script, as the back end
// answers its calls) and the report handler to a view's content manager.
// `on_report` gets the report text; it lives as long as the program.
inline void add_bench_handlers(WebKitWebView* view, std::function<void(std::string)>* on_report) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-received::echo",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
                     static const char kAnswer[] = "window.__echoed();";
                     webkit_web_view_evaluate_javascript(static_cast<WebKitWebView*>(data), kAnswer, -1, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
                   }),
                   view);
  webkit_user_content_manager_register_script_message_handler(content, "echo");
  g_signal_connect(content, "script-message-received::report",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     (*static_cast<std::function<void(std::string)>*>(data))(text);
                     g_free(text);
                   }),
                   on_report);
  webkit_user_content_manager_register_script_message_handler(content, "report");
}

inline void run_in_page(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The line the comparison script waits for, once the page has loaded.
inline void say_loaded() {
  std::printf("LOADED\n");
  std::fflush(stdout);
}

}  // namespace murmex::bench
