#include "pagehost/page_host.h"

#include <httplib.h>
#include <sodium.h>

#include <fmt/core.h>

#include "bridge/in_process.h"
#include "common/channel.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/thread.h"
#include "pagehost/sse.h"

namespace murmex::pagehost {

namespace {

constexpr const char* kLog = "murmex::pagehost";
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

// The server's connection threads, started through the named-thread helper.
class NamedThreadQueue final : public httplib::TaskQueue {
 public:
  explicit NamedThreadQueue(std::size_t threads) {
    auto [sender, receiver] = channel<std::function<void()>>();
    sender_ = std::move(sender);
    auto shared = std::make_shared<Receiver<std::function<void()>>>(std::move(receiver));
    for (std::size_t i = 0; i < threads; ++i) {
      auto thread = spawn_named("murmex-pagehost-http", [shared] {
        while (auto job = shared->recv()) (*job)();
      });
      if (thread) threads_.push_back(std::move(thread).value());
    }
  }
  void enqueue(std::function<void()> fn) override { sender_.send(std::move(fn)); }
  void shutdown() override {
    sender_ = Sender<std::function<void()>>();
    for (auto& thread : threads_) (void)thread.join();
  }

 private:
  Sender<std::function<void()>> sender_;
  std::vector<Thread> threads_;
};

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

}  // namespace

struct PageHost::Impl {
  const bridge::Bridge& bridge;
  std::shared_ptr<bridge::EventFanout> windows;
  PageHostOptions options;
  httplib::Server server;
  std::string token;
  int port = 0;
  Sender<LoopJob> loop;
  Thread loop_thread;
  Thread listen_thread;
  std::mutex stop_mutex;
  bool stopped = false;

  Impl(const bridge::Bridge& b, std::shared_ptr<bridge::EventFanout> w, PageHostOptions o)
      : bridge(b), windows(std::move(w)), options(std::move(o)) {}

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

  void invoke(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.get_header_value("Murmex-Command");
    if (name.empty()) {
      res.status = 400;
      res.set_content("missing Murmex-Command", "text/plain");
      return;
    }
    std::string window = req.get_header_value("Murmex-Window");
    if (window.empty()) window = "main";

    bridge::ReplyBody body;
    const bool bytes = req.get_header_value("Content-Type").starts_with("application/octet-stream");
    auto arguments = bytes ? Result<bridge::Arguments>(bridge::Arguments::from_bytes(req.body)) : bridge::Arguments::parse(req.body);
    if (!arguments) {
      body = bridge::ReplyBody::failure(arguments.error());
    } else {
      auto [reply, receiver] = bridge::reply_channel(name);
      loop.send(LoopJob{bridge::PageCall{name, std::move(arguments).value(), {window, window}, bridge::PageOrigin::own_page()},
                        std::move(reply)});
      // The reply handle answers in every case, so this wait always ends.
      auto answer = receiver.recv();
      body = answer ? std::move(*answer) : bridge::ReplyBody::failure(bridge::dropped_reply_text(name));
    }
    // With the charset named, the HTTP library leaves replies uncompressed:
    // compressing a few bytes on loopback costs far more than it saves.
    constexpr const char* kJson = "application/json; charset=utf-8";
    res.set_header("Murmex-Reply", body.ok ? "ok" : "error");
    res.set_header("Cache-Control", "no-store");
    if (body.ok) {
      res.set_content(body.text, kJson);
    } else {
      std::string text;
      json::append_json_string(text, body.text);
      res.set_content(text, kJson);
    }
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    const std::string label = req.has_param("window") ? req.get_param_value("window") : "main";
    auto stream = std::make_shared<Receiver<bridge::DeliveredEvent>>(windows->subscribe(label));
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [stream, opened = false](std::size_t, httplib::DataSink& sink) mutable {
      std::string frame;
      if (!opened) {
        opened = true;  // the page learns at once that it is listening
        frame = ": listening\n\n";
      } else if (auto event = stream->recv()) {
        frame = sse_frame(event->name, event->payload_json);
      } else {
        sink.done();  // the host is stopping
        return true;
      }
      return sink.write(frame.data(), frame.size());
    });
  }
};

PageHost::PageHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<PageHost>> PageHost::start(const bridge::Bridge& bridge, std::shared_ptr<bridge::EventFanout> windows,
                                                  PageHostOptions options) {
  auto impl = std::make_unique<Impl>(bridge, std::move(windows), std::move(options));
  Impl& host = *impl;
  host.token = random_token();
  if (host.token.empty()) return Error{"cannot make a random token"};

  const std::size_t threads = std::max<std::size_t>(host.options.http_threads, 2);
  host.server.new_task_queue = [threads] { return new NamedThreadQueue(threads); };
  host.server.set_payload_max_length(kMaxBody);
  // The library's default lets another process of the same user bind the
  // same port (SO_REUSEPORT) and take connections; a random port needs no
  // socket options at all.
  host.server.set_socket_options([](socket_t) {});
  // Small request and reply bodies, one after the other: without this every
  // round trip waits out the peer's delayed acknowledgement.
  host.server.set_tcp_nodelay(true);
  host.server.set_keep_alive_max_count(100000);
  host.server.set_keep_alive_timeout(5);
  host.server.set_pre_routing_handler([&host](const httplib::Request& req, httplib::Response& res) {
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
  host.server.Post("/ipc/invoke", [&host](const httplib::Request& req, httplib::Response& res) { host.invoke(req, res); });
  host.server.Get("/ipc/events", [&host](const httplib::Request& req, httplib::Response& res) { host.events(req, res); });
  if (!host.options.pages.empty() && !host.server.set_mount_point("/", host.options.pages.string()))
    return make_error("cannot serve pages from {}", host.options.pages.string());

  host.port = host.server.bind_to_any_port("127.0.0.1");
  if (host.port <= 0) return Error{"cannot bind a port on 127.0.0.1"};

  // Calls run one at a time, in arrival order, on a loop thread of their
  // own, as the desktop shell runs them on its event loop.
  auto [sender, receiver] = channel<LoopJob>();
  host.loop = std::move(sender);
  auto loop = spawn_named("murmex-pagehost-loop", [&host, receiver = std::move(receiver)]() mutable {
    while (auto job = receiver.recv()) host.bridge.invoke(std::move(job->call), std::move(job->reply));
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
  impl_->windows->close_all();  // lets every open event stream end
  impl_->server.stop();
  (void)impl_->listen_thread.join();
  impl_->loop = Sender<LoopJob>();
  (void)impl_->loop_thread.join();
}

int PageHost::port() const { return impl_->port; }
const std::string& PageHost::token() const { return impl_->token; }
std::string PageHost::origin() const { return impl_->origin(); }

std::string PageHost::page_url(std::string_view page, std::string_view label) const {
  return fmt::format("{}/{}?token={}&window={}", origin(), page, impl_->token, label);
}

}  // namespace murmex::pagehost
