// The loopback page host over real HTTP: who gets in, how calls and replies
// travel, and events to every window or one label.
#include "pagehost/page_host.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <utility>

#include <fmt/core.h>
#include <openssl/bio.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "bridge/testing/bridge_fixture.h"
#include "bridge/testing/test_commands.h"
#include "common/testing/test_files.h"
#include "common/clock.h"
#include "common/thread.h"
#include "platform/testing/test_event_names.h"
#include "pagehost/sse.h"

namespace murmex::pagehost {
namespace {

using namespace std::chrono_literals;

struct Host {
  // At most four connection threads unless told otherwise.
  explicit Host(PageHostOptions options = {{}, 4}) {
    std::ofstream(pages / "index.html") << "<!doctype html><title>test page</title>";
    f.app->state().manage(counter);
    options.pages = pages.path();
    host = std::move(PageHost::start(*f.bridge, f.windows, std::move(options))).value();
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", host->port());
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers call_headers(std::string command, std::string_view label = "main") const {
    return {{"Murmex-Command", std::move(command)},
            {"Murmex-Token", host->token()},
            {"Origin", host->origin()},
            {"Murmex-Window", host->window_key(label)}};
  }
  httplib::Result invoke(std::string command, std::string body) const {
    return client().Post("/ipc/invoke", call_headers(std::move(command)), body, "application/json");
  }

  test_support::ScratchDir pages{"pagehost"};
  bridge::test_support::BridgeFixture f;
  std::shared_ptr<bridge::test_support::TestCounter> counter = std::make_shared<bridge::test_support::TestCounter>();
  std::unique_ptr<PageHost> host;
};

TEST(PageHost, RefusesRequestsWithoutTokenHostOrOwnOrigin) {
  Host h;
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    httplib::Headers headers;
  };
  const std::string token = h.host->token();
  const std::string origin = h.host->origin();
  const Case cases[] = {
      {"page without token", "GET", "/index.html", {}},
      {"page with a wrong token", "GET", "/index.html?token=" + std::string(token.size(), '0'), {}},
      {"page with a short token", "GET", "/index.html?token=" + token.substr(1), {}},
      {"call without token", "POST", "/ipc/invoke", {{"Origin", origin}}},
      {"call without origin", "POST", "/ipc/invoke", {{"Murmex-Token", token}}},
      {"call from another site", "POST", "/ipc/invoke", {{"Murmex-Token", token}, {"Origin", "http://evil.invalid"}}},
      {"call from another port", "POST", "/ipc/invoke", {{"Murmex-Token", token}, {"Origin", "http://127.0.0.1:1"}}},
      {"call for another host name", "POST", "/ipc/invoke",
       {{"Murmex-Token", token}, {"Origin", origin}, {"Host", "rebound.invalid:" + std::to_string(h.host->port())}}},
      {"events from another site", "GET", "/ipc/events?token=" + token, {{"Origin", "http://evil.invalid"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto headers = c.headers;
    headers.emplace("Murmex-Command", "bump_counter");
    auto res = c.method == "GET" ? h.client().Get(c.path, headers)
                                 : h.client().Post(c.path, headers, R"({"by": 1})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  EXPECT_EQ(h.counter->value, 0u);
}

TEST(PageHost, CarriesCallsAndTheirReplies) {
  Host h;
  struct Case {
    std::string command;
    std::string body;
    std::string kind;
    std::string reply;
  };
  const Case cases[] = {
      {"bump_counter", R"({"by": 2})", "ok", "2"},
      {"echo_text", R"({"text": "h\u00e9"})", "ok", "\"h\xc3\xa9\""},
      {"divide", R"({"dividend": 1, "divisor": 0})", "error", R"("division by zero")"},
      {"divide", R"({})", "error",
       R"("invalid args `dividend` for command `divide`: command divide missing required key dividend")"},
      {"nope", R"({})", "error", R"("Command nope not found")"},
      {"echo_text", R"({"text": )", "error", ""},
      {"do_nothing", "{}", "ok", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    auto res = h.invoke(c.command, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Murmex-Reply"), c.kind);
    if (!c.reply.empty()) EXPECT_EQ(res->body, c.reply);
    else EXPECT_TRUE(res->body.starts_with("\"arguments are not valid JSON")) << res->body;
  }
  // A raw byte body reaches the command as bytes.
  auto bytes = h.client().Post("/ipc/invoke", h.call_headers("echo_text"), "\x01\x02", "application/octet-stream");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->body,
            R"("invalid args `text` for command `echo_text`: command echo_text expected a value for key text but the IPC call used a bytes payload")");
  // The calling window travels with the call.
  auto where = h.client().Post("/ipc/invoke", h.call_headers("where_am_i", "review_overlay"), "{}", "application/json");
  ASSERT_TRUE(where);
  EXPECT_EQ(where->body, R"("review_overlay")");
}

TEST(PageHost, TheWindowOfACallIsTheOneTheHostIssuedItsPageFor) {
  Host h;
  // The page of the overlay names itself by its key; a page that names a
  // label, or a key the host never issued, is refused.
  const std::string overlay_key = h.host->window_key("recording_overlay");
  EXPECT_EQ(h.host->window_key("recording_overlay"), overlay_key);
  for (const std::string& claimed :
       std::vector<std::string>{"main", "recording_overlay", "", std::string(overlay_key.size(), 'a')}) {
    SCOPED_TRACE(claimed);
    auto headers = h.call_headers("where_am_i");
    headers.erase("Murmex-Window");
    headers.emplace("Murmex-Window", claimed);
    auto call = h.client().Post("/ipc/invoke", headers, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 403);
    auto events = h.client().Get("/ipc/events?window=" + claimed + "&token=" + h.host->token());
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 403);
  }
  auto own = h.client().Post("/ipc/invoke", h.call_headers("where_am_i", "recording_overlay"), "{}", "application/json");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->body, R"("recording_overlay")");
}

TEST(PageHost, RefusesOversizedRequestsWithoutRunningThem) {
  Host h;
  struct Case {
    const char* name;
    std::size_t extra_headers;
    std::size_t body_size;
    bool chunked;
    int status;  // or the connection is closed
  };
  const Case cases[] = {
      {"too many headers", 2000, 10, false, 431},
      {"body over the cap", 0, 5 * 1024 * 1024, false, 413},
      {"chunked body over the cap", 0, 48 * 1024 * 1024, true, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto headers = h.call_headers("bump_counter");
    for (std::size_t i = 0; i < c.extra_headers; ++i) headers.emplace("X-Filler-" + std::to_string(i), "x");
    // Valid JSON arguments, padded with spaces to the size.
    std::string body = R"({"by": 1})";
    body.resize(c.body_size, ' ');
    auto res = c.chunked ? h.client().Post(
                               "/ipc/invoke", headers,
                               [&](std::size_t offset, httplib::DataSink& sink) {
                                 if (offset >= body.size()) {
                                   sink.done();
                                   return true;
                                 }
                                 return sink.write(body.data() + offset, std::min<std::size_t>(64 * 1024, body.size() - offset));
                               },
                               "application/json")
                         : h.client().Post("/ipc/invoke", headers, body, "application/json");
    if (res) {
      EXPECT_EQ(res->status, c.status);
    }
  }
  EXPECT_EQ(h.counter->value, 0u);
  // The same call within the limits runs.
  auto fits = h.invoke("bump_counter", R"({"by": 1})");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->body, "1");
}

TEST(PageHost, APageOpenedWithTheTokenIsLetInByCookie) {
  Host h;
  auto page = h.client().Get("/index.html?token=" + h.host->token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string cookie = page->get_header_value("Set-Cookie");
  ASSERT_TRUE(cookie.starts_with("murmex_token=" + h.host->token() + ";")) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);

  auto again = h.client().Get("/index.html", {{"Cookie", "other=1; murmex_token=" + h.host->token()}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  // Only files of the pages folder are served.
  auto outside = h.client().Get("/../index.html?token=" + h.host->token());
  ASSERT_TRUE(outside);
  EXPECT_NE(outside->status, 200);
}

// Reads one event stream on a thread of its own, handing each chunk over. A
// stream told to stall takes its first chunk and then reads nothing more
// until `resume` is sent to or dropped.
struct Stream {
  Stream(const Host& h, std::string_view label, bool stall = false) {
    auto [sender, receiver] = channel<std::string>();
    chunks = std::move(receiver);
    auto [resume_sender, resume_receiver] = channel<bool>();
    resume = std::move(resume_sender);
    thread = spawn_named("sse-reader", [port = h.host->port(), token = h.host->token(), key = h.host->window_key(label),
                                        sender = std::move(sender), stall, resumed = std::move(resume_receiver)]() mutable {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30, 0);
      c.Get("/ipc/events?window=" + key + "&token=" + token, [&](const char* data, std::size_t size) {
        const bool more = sender.send(std::string(data, size));
        if (stall) (void)resumed.recv_timeout(30s);  // a safety net against a hung test
        return more && !stall;
      });
    }).value();
  }
  ~Stream() {
    resume = Sender<bool>();
    (void)thread.join();
  }
  // Everything received until `until` appears (or the stream ends).
  std::string read_until(std::string_view until) {
    while (text.find(until) == std::string::npos) {
      auto [chunk, state] = chunks.recv_timeout(30s);  // a safety net against a hung test
      if (!chunk) break;
      text += *chunk;
    }
    return text;
  }
  Receiver<std::string> chunks;
  Sender<bool> resume;
  std::string text;
  Thread thread;
};

// Polls `done` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  auto clock = system_clock();
  const auto deadline = clock->now() + limit;
  while (!done()) {
    if (clock->now() > deadline) return false;
    clock->sleep_for(20ms);
  }
  return true;
}

TEST(PageHost, AClosedEventStreamGivesItsThreadBack) {
  Host h;  // at most four connection threads
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    httplib::Client c("127.0.0.1", h.host->port());
    c.set_read_timeout(10, 0);
    std::string first;
    // The page takes the first chunk and goes away.
    c.Get("/ipc/events?window=" + h.host->window_key("main") + "&token=" + h.host->token(),
          [&](const char* data, std::size_t size) {
            first.assign(data, size);
            return false;
          });
    EXPECT_EQ(first, ": listening\n\n");
  }
  auto answer = h.invoke("bump_counter", R"({"by": 1})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "1");
  // Nothing is kept for the pages that went away.
  EXPECT_TRUE(eventually([&] {
    (void)h.f.windows->emit_all(platform::TestEventNames::make("tick"), "null");
    return h.f.windows->subscribers() == 0;
  }));
}

TEST(PageHost, AStreamThatStopsReadingIsClosed) {
  Host h;
  Stream stalled(h, "main", true);
  ASSERT_EQ(stalled.read_until(": listening\n\n"), ": listening\n\n");
  // Far more than the socket buffers between the two hold.
  const std::string payload = "\"" + std::string(64 * 1024, 'x') + "\"";
  for (int i = 0; i < 400 && h.f.windows->subscribers() > 0; ++i) (void)h.f.windows->emit_all(platform::TestEventNames::make("bulk"), payload);
  EXPECT_TRUE(eventually([&] {
    (void)h.f.windows->emit_all(platform::TestEventNames::make("tick"), "null");
    return h.f.windows->subscribers() == 0;
  }));
  // The host goes on answering.
  auto answer = h.invoke("bump_counter", R"({"by": 1})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "1");
}

TEST(PageHost, DeliversEventsToAllWindowsOrOneLabel) {
  Host h;
  Stream main(h, "main"), overlay(h, "recording_overlay");
  ASSERT_NE(main.read_until(": listening\n\n").find(": listening"), std::string::npos);
  ASSERT_NE(overlay.read_until(": listening\n\n").find(": listening"), std::string::npos);

  ASSERT_TRUE(h.invoke("emit_test_event", R"({"event": "to-overlay", "text": "1", "label": "recording_overlay"})"));
  ASSERT_TRUE(h.invoke("emit_test_event", R"({"event": "to-all", "text": "2"})"));

  const std::string to_overlay = "event: to-overlay\ndata: {\"text\":\"1\"}\n\n";
  const std::string to_all = "event: to-all\ndata: {\"text\":\"2\"}\n\n";
  EXPECT_EQ(overlay.read_until(to_all), ": listening\n\n" + to_overlay + to_all);
  EXPECT_EQ(main.read_until(to_all), ": listening\n\n" + to_all);
  h.host->stop();  // ends both streams
}

// A bare connection to the host, for the clients a browser never is: one that
// sends nothing, sends its request a byte at a time, or never reads a reply.
class RawClient {
 public:
  explicit RawClient(int port) : bio_(BIO_new_connect(fmt::format("127.0.0.1:{}", port).c_str())) {
#ifdef SIGPIPE
    // A write to a connection the host dropped must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (bio_ != nullptr && BIO_do_connect(bio_) <= 0) {
      BIO_free_all(bio_);
      bio_ = nullptr;
    }
  }
  RawClient(RawClient&& other) noexcept : bio_(std::exchange(other.bio_, nullptr)) {}
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() {
    if (bio_ != nullptr) BIO_free_all(bio_);
  }
  bool connected() const { return bio_ != nullptr; }
  bool send(std::string_view bytes) {
    const int size = static_cast<int>(bytes.size());
    return bio_ != nullptr && BIO_write(bio_, bytes.data(), size) == size;
  }
  // The status line and headers of the reply, as far as they come.
  std::string read_head() {
    std::string head;
    char byte = 0;
    while (bio_ != nullptr && !head.ends_with("\r\n\r\n") && BIO_read(bio_, &byte, 1) == 1) head += byte;
    return head;
  }
  // A whole reply with a Content-Length: its head, then its body.
  std::string read_reply() {
    std::string reply = read_head();
    const auto at = reply.find("Content-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(reply.substr(at + 16));
    char byte = 0;
    while (bio_ != nullptr && length > 0 && BIO_read(bio_, &byte, 1) == 1) {
      reply += byte;
      --length;
    }
    return reply;
  }

 private:
  BIO* bio_;
};

TEST(PageHost, AnswersCallsAndStopsAtOnceWhileStreamsSlowAndIdleClientsHoldConnections) {
  Host h(PageHostOptions{});  // the thread limit murmex_pagehost runs with
  int calls = 0;
  // A call on a connection of its own is answered while the others hold
  // theirs: the client gives up after ten seconds, far past any slow machine
  // and far short of the minute an idle connection keeps its thread. The host
  // takes connections in arrival order, so its answer also means that every
  // connection opened before it was taken.
  const auto call_in_time = [&] {
    SCOPED_TRACE(calls);
    auto answer = h.invoke("bump_counter", R"({"by": 1})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, std::to_string(++calls));
  };

  std::vector<std::unique_ptr<Stream>> streams;
  const std::string_view labels[] = {"main", "recording_overlay", "review_overlay"};
  for (int i = 0; i < 32; ++i) {
    auto& stream = streams.emplace_back(std::make_unique<Stream>(h, labels[i % 3]));
    ASSERT_EQ(stream->read_until(": listening\n\n"), ": listening\n\n");
  }
  call_in_time();

  // Slow clients and idle connections, a few at a time.
  const std::string head = fmt::format("Host: 127.0.0.1:{}\r\nMurmex-Token: {}\r\n", h.host->port(), h.host->token());
  std::vector<RawClient> senders;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(senders.emplace_back(h.host->port()).connected());
    if (i % 4 == 3) call_in_time();
  }
  // Each sender's request comes a byte at a time and never ends.
  Thread trickle;
  auto [stop_sending, sending] = channel<bool>();
  trickle = spawn_named("slow-senders", [&senders, sending = std::move(sending), head]() mutable {
    const std::string request = "POST /ipc/invoke HTTP/1.1\r\n" + head + "X-Filler: ";
    for (std::size_t at = 0; sending.recv_timeout(100ms).second == RecvError::Timeout; ++at) {
      for (auto& sender : senders) (void)sender.send(at < request.size() ? request.substr(at, 1) : "x");
    }
  }).value();
  // Far more than the socket buffers between the host and a reader hold.
  std::ofstream(h.pages / "large.html") << std::string(8 * 1024 * 1024, 'x');
  std::vector<RawClient> others;
  for (int i = 0; i < 8 + 128; ++i) {
    RawClient& client = others.emplace_back(h.host->port());
    ASSERT_TRUE(client.connected());
    // The first few ask for the large page and never read it; the rest never send anything.
    if (i < 8) {
      ASSERT_TRUE(client.send("GET /large.html HTTP/1.1\r\n" + head + "\r\n"));
    }
    if (i % 4 == 3) call_in_time();
  }

  // The streams and the senders are still open when the host stops, and
  // the senders never finish: a stop that waited for them would not end.
  auto [stopped, stop_done] = channel<bool>();
  Thread stopper = spawn_named("host-stop", [&h, stopped = std::move(stopped)]() mutable {
    h.host->stop();
    (void)stopped.send(true);
  }).value();
  if (!stop_done.recv_timeout(60s).first) {
    stopper.detach();  // the test has failed; its end must not wait as well
    FAIL() << "the stop waits for the open connections";
  }
  (void)stopper.join();
  for (auto& stream : streams) EXPECT_EQ(stream->chunks.recv_timeout(10s).second, RecvError::Disconnected);
  stop_sending = Sender<bool>();
  (void)trickle.join();
}

TEST(PageHost, RefusesRequestsOnConnectionsLeftOpenOnceItStops) {
  Host h;
  const std::string head = fmt::format("Host: 127.0.0.1:{}\r\nMurmex-Token: {}\r\n", h.host->port(), h.host->token());
  const std::string key = h.host->window_key("main");
  struct Case {
    std::string name;
    std::string start;  // sent before the host stops
    std::string rest;   // and after
  };
  const Case cases[] = {
      {"call",
       "POST /ipc/invoke HTTP/1.1\r\n" + head + "Origin: " + h.host->origin() + "\r\nMurmex-Command: bump_counter\r\n" +
           "Murmex-Window: " + key + "\r\nContent-Type: application/json\r\nContent-Length: 9\r\n",
       "\r\n{\"by\": 1}"},
      {"event stream", "GET /ipc/events?window=" + key + " HTTP/1.1\r\n" + head, "\r\n"},
  };
  std::vector<RawClient> clients;
  for (const auto& c : cases) ASSERT_TRUE(clients.emplace_back(h.host->port()).send(c.start));
  // The host takes connections in arrival order: with this answered, it has
  // taken both.
  ASSERT_TRUE(h.invoke("do_nothing", "{}"));
  h.host->stop();
  // A connection whose request the host had begun to read is answered 503; one
  // whose thread had not started yet when the host stopped (a loaded machine)
  // is closed unread, so the rest cannot be sent or no reply comes. Either way
  // nothing is served.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (!clients[i].send(cases[i].rest)) continue;
    const std::string reply = clients[i].read_head();
    if (!reply.empty()) {
      EXPECT_TRUE(reply.starts_with("HTTP/1.1 503 ")) << reply;
    }
  }
  EXPECT_EQ(h.counter->value, 0u);
  EXPECT_EQ(h.f.windows->subscribers(), 0u);
}

// A browser on a busy machine opens a connection and sends its request
// seconds later, leaves a kept-alive connection unused for a while, or sends
// its request in pieces with a stall between them; none of that is a client
// to be dropped.
TEST(PageHost, AnswersRequestsThatComeLate) {
  Host h;
  const std::string get = fmt::format("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nMurmex-Token: {}\r\n\r\n",
                                      h.host->port(), h.host->token());
  RawClient fresh(h.host->port()), reused(h.host->port()), halting(h.host->port());
  ASSERT_TRUE(reused.send(get));
  ASSERT_TRUE(reused.read_reply().starts_with("HTTP/1.1 200 "));
  ASSERT_TRUE(halting.send(get.substr(0, get.size() / 2)));
  // Longer than any pause the host used to allow.
  system_clock()->sleep_for(3s);
  ASSERT_TRUE(fresh.send(get));
  ASSERT_TRUE(reused.send(get));
  ASSERT_TRUE(halting.send(get.substr(get.size() / 2)));
  for (auto* client : {&fresh, &reused, &halting}) {
    const std::string reply = client->read_reply();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
    EXPECT_TRUE(reply.ends_with("<title>test page</title>")) << reply;
  }
}

TEST(ServerSentEvents, FramesEachPayloadLineAndRefusesBrokenNames) {
  EXPECT_EQ(sse_frame("tick", R"({"a":1})"), "event: tick\ndata: {\"a\":1}\n\n");
  EXPECT_EQ(sse_frame("tick", "a\nb\r\nc"), "event: tick\ndata: a\ndata: b\ndata: c\n\n");
  EXPECT_EQ(sse_frame("tick", ""), "event: tick\ndata: \n\n");
  EXPECT_EQ(sse_frame("bad\nevent: forged", "x"), ": dropped an event with a line break in its name\n\n");
}

}  // namespace
}  // namespace murmex::pagehost
