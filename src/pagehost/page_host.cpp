#include "pagehost/page_host.h"

#include <httplib.h>
#include <sodium.h>

#include <fmt/core.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "bridge/in_process.h"
#include "common/channel.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/thread.h"
#include "pagehost/sse.h"
#include "platform/page_navigation.h"

namespace murmex::pagehost {

namespace {

constexpr const char* kLog = "murmex::pagehost";

// Request bodies: JSON arguments and the odd byte payload of a test.
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;
// Far more than any browser sends; a request with more is refused with 431.
constexpr std::size_t kMaxHeaders = 100;
// How often an idle event stream looks whether its page is still there.
constexpr auto kStreamCheck = std::chrono::milliseconds(250);
// Events waiting for one stream. A page that falls this far behind is not
// reading: its stream is closed (and its subscription with it) rather than
// held in memory; a browser's event source opens a fresh one.
constexpr std::size_t kMaxPendingEvents = 1024;
// A write that cannot go on for this long means the page stopped reading; the
// connection is dropped, which also bounds what gathers for a stalled stream
// between two looks at its queue. Generous: a browser on a loaded machine can
// leave its socket unread for seconds while it is busy elsewhere, and a reply
// cut short there is a page that fails to load. (A write waits only once the
// socket's buffers, megabytes on loopback, are full.)
constexpr time_t kWriteTimeoutSeconds = 10;
// Likewise a client that sends nothing more of a request it began.
constexpr time_t kReadTimeoutSeconds = 30;
// How long a connection may wait for its next request — and for its first:
// the library counts a fresh connection as kept alive. A browser opens
// connections before it has a request for them and can take seconds to send
// one when the machine is busy; a connection closed under it then fails the
// request it was opened for (Chromium retries only on connections it used
// before). So the host never closes a connection a browser still holds
// ready: Chromium closes a connection it never used after 10 s, and one it
// used is retried when the host closes it. Each idle connection holds a
// connection thread meanwhile, which max_http_threads bounds.
constexpr time_t kKeepAliveSeconds = 60;
// Connections that have arrived and wait to be taken. The library listens
// with a queue of 5; past that the kernel drops a connection's handshake and
// the browser tries again a second or more later, which a page opening its
// scripts, styles, event stream and first calls at once overruns as soon as
// the taking thread is slow.
constexpr int kListenBacklog = 1024;

struct LoopJob {
  bridge::PageCall call;
  bridge::ReplyHandle reply;
};

std::string random_token() {
  if (sodium_init() < 0) return {};
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  std::string hex(sizeof bytes * 2, '\0');
  sodium_bin2hex(hex.data(), hex.size() + 1, bytes, sizeof bytes);
  return hex;
}

bool same_secret(std::string_view given, std::string_view token) {
  return given.size() == token.size() && sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string cookie_value(const std::string& header, std::string_view name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + at, end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    at = end + 1;
  }
  return {};
}

// One page's event stream, written by the connection thread that serves it.
class EventStream {
 public:
  explicit EventStream(Receiver<bridge::DeliveredEvent> events) : events_(std::move(events)) {}

  // Writes what comes next; false ends the stream (and frees its thread).
  bool next(httplib::DataSink& sink) {
    if (!opened_) {
      opened_ = true;  // the page learns at once that it is listening
      return write(sink, ": listening\n\n");
    }
    if (pending_.empty()) {
      // Waits a little at a time, so a page that went away is noticed even
      // when no event comes for it.
      auto [event, state] = events_.recv_timeout(kStreamCheck);
      if (state == RecvError::Disconnected) {
        sink.done();  // the host is stopping
        return true;
      }
      if (!event) return sink.is_writable();
      pending_.push_back(std::move(*event));
    }
    // Whatever else arrived while the last frame was written.
    while (true) {
      auto [event, state] = events_.try_recv();
      if (!event) break;
      if (pending_.size() >= kMaxPendingEvents) {
        LOG_WARN(kLog, "closing an event stream whose page fell {} events behind", pending_.size());
        return false;
      }
      pending_.push_back(std::move(*event));
    }
    bridge::DeliveredEvent event = std::move(pending_.front());
    pending_.pop_front();
    return write(sink, sse_frame(event.name, event.payload_json));
  }

 private:
  static bool write(httplib::DataSink& sink, const std::string& frame) { return sink.write(frame.data(), frame.size()); }

  Receiver<bridge::DeliveredEvent> events_;
  std::deque<bridge::DeliveredEvent> pending_;
  bool opened_ = false;
};

}  // namespace

// Stopping does not wait for the connections still open: a client that keeps
// sending its request a byte at a time would hold it up for as long as it
// likes. Each connection keeps the host's state alive instead, is refused
// any request once the host stops, and ends on its own: an event stream at
// once, any other within its timeouts or when its client finishes.
struct PageHost::Impl : std::enable_shared_from_this<PageHost::Impl> {
  const bridge::Bridge* bridge;  // none: the options' call handler answers; used on the loop thread only
  std::shared_ptr<bridge::EventFanout> windows;
  PageHostOptions options;
  httplib::Server server;
  std::string token;
  int port = 0;
  Thread loop_thread;
  Thread listen_thread;
  std::mutex stop_mutex;
  bool stopped = false;  // guarded by stop_mutex
  std::mutex serving_mutex;
  bool serving = true;    // guarded by serving_mutex
  Sender<LoopJob> loop;   // guarded by serving_mutex
  // The connection threads. Each open connection holds one (an event stream
  // for as long as its page listens), so threads start whenever every one is
  // taken, up to max_http_threads; past that, connections wait for a thread.
  Runtime connections;
  // The windows this host has issued a page address for: each label has a
  // random key, which its page names in every call and in its event stream.
  // The label a call runs under comes from here, never from the page.
  mutable std::mutex windows_mutex;
  std::map<std::string, std::string, std::less<>> key_of_label;  // guarded by windows_mutex
  std::map<std::string, std::string, std::less<>> label_of_key;  // guarded by windows_mutex

  Impl(const bridge::Bridge* b, std::shared_ptr<bridge::EventFanout> w, PageHostOptions o)
      : bridge(b),
        windows(std::move(w)),
        options(std::move(o)),
        connections(RuntimeOptions{1, std::max<std::size_t>(options.max_http_threads, 2)}) {}

  bool is_serving() {
    std::lock_guard lock(serving_mutex);
    return serving;
  }

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }

  // The request names this host (a page of another site that resolves its
  // name to 127.0.0.1 does not) and carries the token.
  bool authorised(const httplib::Request& req, std::string& why) const {
    const std::string host = req.get_header_value("Host");
    if (host != fmt::format("127.0.0.1:{}", port) && host != fmt::format("localhost:{}", port)) {
      why = "wrong host";
      return false;
    }
    std::string given = req.get_header_value("Murmex-Token");
    if (given.empty() && req.has_param("token")) given = req.get_param_value("token");
    if (given.empty()) given = cookie_value(req.get_header_value("Cookie"), "murmex_token");
    if (!same_secret(given, token)) {
      why = "missing or wrong token";
      return false;
    }
    if (req.path.starts_with("/ipc/")) {
      const std::string from = req.get_header_value("Origin");
      if ((req.method == "POST" && from.empty()) || (!from.empty() && from != origin())) {
        why = "calls are accepted only from this host's own pages";
        return false;
      }
    }
    return true;
  }

  std::string window_key(std::string_view label) {
    std::lock_guard lock(windows_mutex);
    if (auto known = key_of_label.find(label); known != key_of_label.end()) return known->second;
    std::string key = random_token();
    key_of_label.emplace(std::string(label), key);
    label_of_key.emplace(key, std::string(label));
    return key;
  }

  std::optional<std::string> label_of(std::string_view key) const {
    std::lock_guard lock(windows_mutex);
    auto known = label_of_key.find(key);
    if (known == label_of_key.end()) return std::nullopt;
    return known->second;
  }

  static void refuse(httplib::Response& res, int status, const char* why) {
    res.status = status;
    res.set_content(why, "text/plain");
  }

  void invoke(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
    const std::string name = req.get_header_value("Murmex-Command");
    if (name.empty()) return refuse(res, 400, "missing Murmex-Command");
    auto label = label_of(req.get_header_value("Murmex-Window"));
    if (!label) return refuse(res, 403, "unknown window");
    const std::string& window = *label;

    // The library caps bodies that announce their length; a chunked body is
    // counted here as it arrives.
    std::string body_bytes;
    bool too_large = false;
    content([&](const char* data, std::size_t size) {
      if (size > kMaxBody - body_bytes.size()) {
        too_large = true;
        return false;
      }
      body_bytes.append(data, size);
      return true;
    });
    if (too_large) {
      res.set_header("Connection", "close");  // the rest of the body is never read
      return refuse(res, 413, "request body too large");
    }

    const bool bytes = req.get_header_value("Content-Type").starts_with("application/octet-stream");
    if (options.calls) return call_program(res, name, window, std::move(body_bytes), bytes);
    bridge::ReplyBody body;
    auto arguments = bytes ? Result<bridge::Arguments>(bridge::Arguments::from_bytes(std::move(body_bytes)))
                           : bridge::Arguments::parse(body_bytes);
    if (!arguments) {
      body = bridge::ReplyBody::failure(arguments.error());
    } else {
      auto [reply, receiver] = bridge::reply_channel(name);
      {
        // Once the host stops, the job is dropped, which answers the call.
        std::lock_guard lock(serving_mutex);
        loop.send(LoopJob{
            bridge::PageCall{name, std::move(arguments).value(), {window, window}, bridge::PageOrigin::own_page()},
            std::move(reply)});
      }
      // The reply handle answers in every case, so this wait always ends.
      auto answer = receiver.recv();
      body = answer ? std::move(*answer) : bridge::ReplyBody::failure(bridge::dropped_reply_text(name));
    }
    if (body.ok) return answer(res, true, std::move(body.text));
    std::string text;
    json::append_json_string(text, body.text);
    answer(res, false, std::move(text));
  }

  // `json` is the reply or the error as JSON text.
  static void answer(httplib::Response& res, bool ok, std::string json) {
    // With the charset named, the HTTP library leaves replies uncompressed:
    // compressing a few bytes on loopback costs far more than it saves.
    res.set_header("Murmex-Reply", ok ? "ok" : "error");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(json), "application/json; charset=utf-8");
  }

  // A call to the program's own handler, which answers exactly once, from
  // whichever thread finishes the work.
  void call_program(httplib::Response& res, const std::string& name, const std::string& window, std::string body, bool bytes) {
    using Answer = std::pair<bool, std::string>;
    auto [sender, receiver] = channel<Answer>();
    auto reply = std::make_shared<Sender<Answer>>(std::move(sender));
    // authorised() let this call in only from this host's own origin, which
    // serves the program's own pages in the web view's stead: to the program
    // they are its own pages.
    options.calls(platform::PageCallRequest{window, window, name, std::move(body), bytes, platform::own_page_address("/")},
                  [reply](bool ok, std::string json) { reply->send(Answer{ok, std::move(json)}); });
    reply.reset();
    if (auto answered = receiver.recv()) return answer(res, answered->first, std::move(answered->second));
    std::string text;
    json::append_json_string(text, bridge::dropped_reply_text(name));
    answer(res, false, std::move(text));
  }

  // A file of the program's own pages, with the policy its web views get.
  void asset(const httplib::Request& req, httplib::Response& res) const {
    auto found = options.assets(req.path);
    if (!found) return refuse(res, 404, "not found");
    if (found->brotli) res.set_header("Content-Encoding", "br");
    if (!found->content_security_policy.empty()) res.set_header("Content-Security-Policy", found->content_security_policy);
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(found->body), found->mime_type);
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    auto label = label_of(req.has_param("window") ? req.get_param_value("window") : std::string());
    if (!label) return refuse(res, 403, "unknown window");
    std::shared_ptr<EventStream> stream;
    {
      // A stream that subscribes once stopping has ended the others would
      // stay open for as long as its page listens.
      std::lock_guard lock(serving_mutex);
      if (!serving) return refuse(res, 503, "the host is stopping");
      stream = std::make_shared<EventStream>(windows->subscribe(*label));
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [stream](std::size_t, httplib::DataSink& sink) {
      return stream->next(sink);
    });
  }
};

namespace {

// Hands each connection to a connection thread, with the host's state held
// for as long as the connection is open.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(PageHost::Impl& host) : host_(host) {}
  void enqueue(std::function<void()> fn) override {
    (void)host_.connections.spawn_blocking([host = host_.shared_from_this(), fn = std::move(fn)] { fn(); });
  }
  // Connections end on their own (see PageHost::Impl).
  void shutdown() override {}

 private:
  PageHost::Impl& host_;
};

}  // namespace

PageHost::PageHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<PageHost>> PageHost::start(const bridge::Bridge& bridge, std::shared_ptr<bridge::EventFanout> windows,
                                                  PageHostOptions options) {
  return start_impl(std::make_shared<Impl>(&bridge, std::move(windows), std::move(options)));
}

Result<std::unique_ptr<PageHost>> PageHost::start(std::shared_ptr<bridge::EventFanout> windows, PageHostOptions options) {
  if (!options.calls) return Error{"no handler of page calls"};
  return start_impl(std::make_shared<Impl>(nullptr, std::move(windows), std::move(options)));
}

Result<std::unique_ptr<PageHost>> PageHost::start_impl(std::shared_ptr<Impl> impl) {
  Impl& host = *impl;
  host.token = random_token();
  if (host.token.empty()) return Error{"cannot make a random token"};

  host.server.new_task_queue = [&host] { return new ConnectionThreads(host); };
  host.server.set_payload_max_length(kMaxBody);
  host.server.set_read_timeout(kReadTimeoutSeconds, 0);
  host.server.set_write_timeout(kWriteTimeoutSeconds, 0);
  // The library's default lets another process of the same user bind the
  // same port (SO_REUSEPORT) and take connections; a random port needs no
  // socket options at all. The one socket made here is the listening one.
  socket_t listening = INVALID_SOCKET;
  host.server.set_socket_options([&listening](socket_t socket) { listening = socket; });
  // Small request and reply bodies, one after the other: without this every
  // round trip waits out the peer's delayed acknowledgement.
  host.server.set_tcp_nodelay(true);
  host.server.set_keep_alive_max_count(100000);
  host.server.set_keep_alive_timeout(kKeepAliveSeconds);
  host.server.set_pre_routing_handler([&host](const httplib::Request& req, httplib::Response& res) {
    if (!host.is_serving()) {
      res.set_header("Connection", "close");
      Impl::refuse(res, 503, "the host is stopping");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.headers.size() > kMaxHeaders) {
      res.status = 431;
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    std::string why;
    if (host.authorised(req, why)) return httplib::Server::HandlerResponse::Unhandled;
    LOG_WARN(kLog, "refused {} {}: {}", req.method, req.path, why);
    res.status = 403;
    res.set_content(why, "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  host.server.set_post_routing_handler([&host](const httplib::Request& req, httplib::Response& res) {
    // A page opened with the token keeps it in a cookie, so its scripts, calls
    // and event stream are let in without carrying it in every address.
    if (req.has_param("token") && res.status == 200 && !req.path.starts_with("/ipc/"))
      res.set_header("Set-Cookie", "murmex_token=" + host.token + "; HttpOnly; SameSite=Strict; Path=/");
  });
  host.server.Post("/ipc/invoke",
                   [&host](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                     host.invoke(req, res, content);
                   });
  host.server.Get("/ipc/events", [&host](const httplib::Request& req, httplib::Response& res) { host.events(req, res); });
  if (host.options.assets) {
    host.server.Get(".*", [&host](const httplib::Request& req, httplib::Response& res) { host.asset(req, res); });
  } else if (!host.options.pages.empty() && !host.server.set_mount_point("/", host.options.pages.string()))
    return make_error("cannot serve pages from {}", host.options.pages.string());

  host.port = host.server.bind_to_any_port("127.0.0.1");
  if (host.port <= 0) return Error{"cannot bind a port on 127.0.0.1"};
  // Listening again on a listening socket only changes its queue.
  if (listening == INVALID_SOCKET || ::listen(listening, kListenBacklog) != 0)
    return Error{"cannot widen the listening queue on 127.0.0.1"};

  // Calls run one at a time, in arrival order, on a loop thread of their
  // own, as the desktop shell runs them on its event loop.
  auto [sender, receiver] = channel<LoopJob>();
  host.loop = std::move(sender);
  auto loop = spawn_named("murmex-pagehost-loop", [&host, receiver = std::move(receiver)]() mutable {
    while (auto job = receiver.recv()) host.bridge->invoke(std::move(job->call), std::move(job->reply));
  });
  if (!loop) return std::move(loop).take_error();
  host.loop_thread = std::move(loop).value();
  auto listen = spawn_named("murmex-pagehost-listen", [&host] { host.server.listen_after_bind(); });
  if (!listen) {
    host.loop = Sender<LoopJob>();
    (void)host.loop_thread.join();
    return std::move(listen).take_error();
  }
  // The port already listens: connections wait in its backlog until the
  // accept loop takes them.
  host.listen_thread = std::move(listen).value();
  return std::unique_ptr<PageHost>(new PageHost(std::move(impl)));
}

PageHost::~PageHost() { stop(); }

void PageHost::stop() {
  std::lock_guard lock(impl_->stop_mutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  {
    std::lock_guard serving(impl_->serving_mutex);
    impl_->serving = false;
    impl_->loop = Sender<LoopJob>();  // the loop runs what it has and ends
  }
  impl_->windows->close_all();  // lets every open event stream end
  impl_->server.stop();
  (void)impl_->listen_thread.join();
  (void)impl_->loop_thread.join();
}

int PageHost::port() const { return impl_->port; }
const std::string& PageHost::token() const { return impl_->token; }
std::string PageHost::origin() const { return impl_->origin(); }

std::string PageHost::window_key(std::string_view label) { return impl_->window_key(label); }

}  // namespace murmex::pagehost
