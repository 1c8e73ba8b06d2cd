// The loopback page host (test builds only): serves the test pages and the
// command bridge over HTTP on 127.0.0.1, so a real browser can drive them.
// Calls travel as `POST /ipc/invoke` (headers "Murmex-Command" and
// "Murmex-Window", body the JSON arguments or raw bytes; the reply body is the
// result JSON or the error as a JSON string, with "Murmex-Reply: ok|error"),
// events as Server-Sent Events on `GET /ipc/events?window=<key>`. The window
// is named by a key the host issued for it (window_key), which the page's
// address carries, so a page cannot choose the window label its calls run
// under.
//
// Every request must carry the random per-run token (query "token", header
// "Murmex-Token", or the cookie a page load with the token sets), must name
// this host in Host, and a request to /ipc/ that carries an Origin must come
// from this host's own origin (a call must carry one).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "bridge/event_fanout.h"
#include "common/result.h"
#include "platform/web_content.h"

namespace murmex::pagehost {

struct PageHostOptions {
  std::filesystem::path pages;  // the folder of pages served under "/"
  // Connection threads are started as connections need them, up to this many;
  // each open connection (an event stream for as long as it listens) holds one.
  std::size_t max_http_threads = 256;
  // The program's own pages, as its web views are given them (with their
  // content-security policy); when set, every other GET is answered from
  // here instead of from `pages`.
  platform::WebAssetSource assets{};
  // The program's own handler of page calls; when set, calls go to it (with
  // the window the page's key names) instead of to the bridge.
  platform::PageCallHandler calls{};
};

class PageHost {
 public:
  // Binds a random port on 127.0.0.1 and starts serving.
  static Result<std::unique_ptr<PageHost>> start(const bridge::Bridge& bridge, std::shared_ptr<bridge::EventFanout> windows,
                                                 PageHostOptions options);
  // The same for a whole program: `options.calls` answers the calls.
  static Result<std::unique_ptr<PageHost>> start(std::shared_ptr<bridge::EventFanout> windows, PageHostOptions options);
  ~PageHost();  // stops

  int port() const;
  const std::string& token() const;
  // "http://127.0.0.1:{port}"
  std::string origin() const;
  // The key a page of the window `label` names itself by ("Murmex-Window" on
  // a call, "window" on the event stream); one per label, issued on first ask.
  std::string window_key(std::string_view label);
  // Ends every event stream, stops serving and joins the host's own threads,
  // without waiting for the connections still open: they are refused any
  // further request and close within a few seconds, or when their client
  // finishes sending. Idempotent.
  void stop();

  struct Impl;

 private:
  explicit PageHost(std::shared_ptr<Impl> impl);
  static Result<std::unique_ptr<PageHost>> start_impl(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace murmex::pagehost
