// The HTTP client against the scripted loopback server: how each kind of
// answer arrives, redirects and their checks, credentials kept to their
// origin, stalls and deadlines on a manual clock, cancellation, length caps
// and TLS verification with a CA made for the test.
#include "common/http_client.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/http_status.h"
#include "common/utf8_path.h"
#include "common/testing/http_test_server.h"
#include "common/testing/latch.h"
#include "common/testing/network_overrides.h"
#include "common/testing/test_ca.h"
#include "common/testing/test_files.h"

namespace murmex::http {
namespace {

using test_support::ContentOptions;
using test_support::Gate;
using test_support::HttpConnection;
using test_support::HttpRequest;
using test_support::TestHttpServer;
using ::testing::HasSubstr;
using test_support::patterned_bytes;

class Collect final : public ResponseSink {
 public:
  Flow on_head(const ResponseHead& h) override {
    head = h;
    head_seen.count_down();
    return stop_at_head ? Flow::Stop : Flow::Continue;
  }
  Flow on_data(std::string_view chunk) override {
    body.append(chunk);
    return Flow::Continue;
  }
  ResponseHead head;
  std::string body;
  bool stop_at_head = false;
  murmex::test_support::Latch head_seen{1};
};

class HttpClientTest : public ::testing::Test {
 protected:
  // A client that may speak plain http to the loopback test server.
  Client client_for(Options options = {}) const { return Client(network.options(std::move(options))); }

  test_support::NetworkOverrides network;
  TestHttpServer server;
};

// How each way of delimiting a body reaches the sink.
TEST_F(HttpClientTest, BodiesArriveWhateverTheirFraming) {
  const std::string content = patterned_bytes(300'000);
  struct Case {
    const char* name;
    ContentOptions options;
    bool truncated;
    std::size_t body_size;
    std::optional<std::uint64_t> stated;
  };
  const std::vector<Case> cases = {
      {"with length", {}, false, content.size(), content.size()},
      {"without length", {.state_length = false}, false, content.size(), std::nullopt},
      {"chunked", {.chunked = true}, false, content.size(), std::nullopt},
      {"stated length too long, closed early", {.wrong_length = 400'000}, true, content.size(), 400'000},
      {"closed mid-way", {.close_after = 100'000}, true, 100'000, content.size()},
      {"stated length too short", {.wrong_length = 1000}, false, 1000, 1000},
  };
  for (const auto& c : cases) {
    server.route("/file", test_support::serve_content(content, c.options));
    Client client = client_for();
    Collect sink;
    auto outcome = client.fetch({.url = server.url("/file")}, sink);
    ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.error();
    EXPECT_EQ(outcome->end, End::Complete) << c.name;
    EXPECT_EQ(outcome->truncated, c.truncated) << c.name;
    EXPECT_EQ(outcome->head.status, 200) << c.name;
    EXPECT_EQ(outcome->head.content_length, c.stated) << c.name;
    EXPECT_EQ(sink.body, content.substr(0, c.body_size)) << c.name;
    EXPECT_EQ(outcome->body_bytes, c.body_size) << c.name;
  }
}

TEST_F(HttpClientTest, ChunkedBodyCutShortIsAnError) {
  server.route("/file", test_support::serve_content(patterned_bytes(100'000), {.chunked = true, .close_after = 50'000}));
  Collect sink;
  auto outcome = client_for().fetch({.url = server.url("/file")}, sink);
  ASSERT_FALSE(outcome.ok());
  EXPECT_THAT(outcome.error(), HasSubstr(server.url("/file")));
}

TEST_F(HttpClientTest, GetRefusesABodyCutShort) {
  server.route("/file", test_support::serve_content(patterned_bytes(1000), {.close_after = 10}));
  auto response = client_for().get({.url = server.url("/file")});
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error(), HasSubstr("after 10 of 1000 bytes"));
}

TEST_F(HttpClientTest, StatusLinesAndHeadersAreReportedAsSent) {
  server.route("/odd", [](const HttpRequest&, HttpConnection& c) {
    c.send("HTTP/1.1 299 Quite Fine\r\nX-One: a\r\nx-one: b\r\nX-Spaced:   padded value  \r\nContent-Length: 2\r\n\r\nok");
  });
  server.route("/bare", [](const HttpRequest&, HttpConnection& c) {
    c.send("HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n");
  });
  auto odd = client_for().get({.url = server.url("/odd")});
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(odd->head.status, 299);
  EXPECT_EQ(odd->head.reason, "Quite Fine");
  EXPECT_EQ(*odd->head.header("x-one"), "a");
  EXPECT_EQ(*odd->head.header("x-spaced"), "padded value");
  EXPECT_EQ(odd->body, "ok");
  auto bare = client_for().get({.url = server.url("/bare")});
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(bare->head.status, 404);
  EXPECT_EQ(bare->head.reason, "");
}

TEST_F(HttpClientTest, SendsTheRequestHeadersAndHonoursRange) {
  const std::string content = patterned_bytes(5000);
  server.route("/file", test_support::serve_content(content));
  auto response = client_for().get({.url = server.url("/file?x=1"), .headers = {{"Range", "bytes=1000-"}}});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->head.status, 206);
  EXPECT_EQ(*response->head.header("content-range"), "bytes 1000-4999/5000");
  EXPECT_EQ(response->body, content.substr(1000));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/file?x=1");
  EXPECT_EQ(*requests[0].header("range"), "bytes=1000-");
  EXPECT_THAT(*requests[0].header("user-agent"), HasSubstr("murmex/"));
}

TEST_F(HttpClientTest, FollowsRedirectChainsAndKeepsTheirAnswers) {
  server.route("/a", test_support::answer(301, "Moved", "", {{"Location", "/b"}, {"X-Repo-Commit", "abc"}}));
  server.route("/b", test_support::redirect(302, server.url("/c")));
  server.route("/c", test_support::redirect(307, "d?q=1"));
  server.route("/d", test_support::serve_content("final"));
  auto response = client_for().get({.url = server.url("/a")});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->body, "final");
  EXPECT_EQ(response->head.url, server.url("/d?q=1"));
  ASSERT_EQ(response->redirects.size(), 3u);
  EXPECT_EQ(response->redirects[0].status, 301);
  EXPECT_EQ(*response->redirects[0].header("x-repo-commit"), "abc");
}

TEST_F(HttpClientTest, RedirectsAreRefusedByCountRuleAndScheme) {
  server.route("/loop", test_support::redirect(302, "/loop"));
  server.route("/to-plain", test_support::redirect(302, "http://example.invalid/x"));
  server.route("/elsewhere", test_support::redirect(302, "/target"));
  server.route("/target", test_support::serve_content("x"));

  Client limited = client_for(Options{.max_redirects = 3});
  auto loop = limited.get({.url = server.url("/loop")});
  ASSERT_FALSE(loop.ok());
  EXPECT_THAT(loop.error(), HasSubstr("too many redirects"));
  EXPECT_EQ(server.request_count(), 4u);

  auto plain = client_for().get({.url = server.url("/to-plain")});
  ASSERT_FALSE(plain.ok());
  EXPECT_THAT(plain.error(), HasSubstr("only https addresses are allowed"));

  Client ruled = client_for(Options{.redirect_rule = [](const url::Url& from, const url::Url& to) -> Status {
    if (to.path == "/target") return make_error("not from {}", from.path);
    return {};
  }});
  auto refused = ruled.get({.url = server.url("/elsewhere")});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "not from /elsewhere");
}

TEST_F(HttpClientTest, CredentialsGoOnlyToTheirOwnOrigin) {
  TestHttpServer other;
  other.route("/file", test_support::serve_content("data"));
  server.route("/start", test_support::redirect(302, other.url("/file")));
  auto origin = url::parse(server.base_url());
  ASSERT_TRUE(origin.ok());
  Request request{.url = server.url("/start"),
                  .credentials = {{"Authorization", "Bearer secret-token"}},
                  .credential_origin = origin->origin()};
  auto response = client_for().get(request);
  ASSERT_TRUE(response.ok()) << response.error();
  ASSERT_EQ(server.requests().size(), 1u);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(*server.requests()[0].header("authorization"), "Bearer secret-token");
  EXPECT_EQ(other.requests()[0].header("authorization"), nullptr);
}

TEST_F(HttpClientTest, PlainHttpOnlyToLoopbackAndOnlyWhenTheOptionsAllowIt) {
  server.route("/x", test_support::serve_content("x"));
  // Without the override, as the program makes its clients.
  auto refused = Client().get({.url = server.url("/x")});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("only https addresses are allowed"));
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(client_for().get({.url = server.url("/x")}).ok());
  auto remote = client_for().get({.url = "http://example.invalid/x"});
  ASSERT_FALSE(remote.ok());
  EXPECT_THAT(remote.error(), HasSubstr("only https addresses are allowed"));
  const std::pair<const char*, const char*> refused_addresses[] = {
      {"ftp://127.0.0.1/x", "unsupported address scheme: ftp://127.0.0.1/x"},
      {"not an address", "invalid address: not an address"},
      {"https://exa mple.com/", "invalid address: https://exa mple.com/"},
  };
  for (const auto& [address, message] : refused_addresses) {
    auto answer = client_for().get({.url = address});
    ASSERT_FALSE(answer.ok()) << address;
    EXPECT_EQ(answer.error(), message);
  }
}

// A server that goes silent, and one that drips a byte every 20 s, both end
// as stalled: the default low-speed rule is a rate, not "any byte at all".
TEST_F(HttpClientTest, AStalledTransferEndsAfterTheLowSpeedWindow) {
  struct Step {
    std::chrono::seconds pause;
    std::string_view bytes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"silent", {{std::chrono::seconds(30), ""}}},
      {"drip", std::vector<Step>(10, {std::chrono::seconds(20), "x"})},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<ManualClock>();
    // The client may give up before the server has sent every step, so the
    // handler owns all it uses: it may still run when the case is over.
    auto never = std::make_shared<Gate>();
    // The server moves the clock itself, so the pace is exact however the
    // client's reads fall.
    auto steps = std::make_shared<const std::vector<Step>>(c.steps);
    server.route("/stall", [steps, clock, never](const HttpRequest&, HttpConnection& connection) {
      // Copies first: the next case replaces this handler while it may still run.
      const auto own_steps = steps;
      const auto own_clock = clock;
      const auto own_gate = never;
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n");
      for (const auto& step : *own_steps) {
        own_clock->advance(step.pause);
        if (!connection.send(step.bytes)) return;
      }
      connection.hold(*own_gate);
    });
    Client client = client_for(Options{.clock = clock});
    Collect sink;
    auto pending = std::async(std::launch::async, [&] { return client.fetch({.url = server.url("/stall")}, sink); });
    // A limit against a hung test, not a pace: a stall is seen within 100 ms.
    const bool ended = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    never->open();
    auto outcome = pending.get();
    EXPECT_TRUE(ended) << c.name;
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_THAT(outcome.error(), HasSubstr("stalled")) << c.name;
  }
}

TEST_F(HttpClientTest, CancellingEndsEvenAStalledTransfer) {
  Gate never;
  server.route("/stall", test_support::serve_content(patterned_bytes(10'000), {.hold_after_head = &never}));
  Client client = client_for(Options{.clock = std::make_shared<ManualClock>()});
  CancelToken cancel;
  Collect sink;
  auto pending = std::async(std::launch::async, [&] { return client.fetch({.url = server.url("/stall")}, sink, &cancel); });
  ASSERT_TRUE(never.wait_for_waiters(1));
  cancel.cancel();
  auto outcome = pending.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->end, End::Cancelled);
  // An already cancelled token sends nothing at all.
  auto before = server.request_count();
  auto again = client.fetch({.url = server.url("/stall")}, sink, &cancel);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->end, End::Cancelled);
  EXPECT_EQ(server.request_count(), before);
}

TEST_F(HttpClientTest, TheDeadlineEndsTheWholeCall) {
  Gate never;
  server.route("/slow", test_support::serve_content(patterned_bytes(10'000), {.hold_at = 10, .hold_gate = &never}));
  auto clock = std::make_shared<ManualClock>();
  Client client = client_for(Options{.clock = clock, .deadline = std::chrono::seconds(5)});
  Collect sink;
  auto pending = std::async(std::launch::async, [&] { return client.fetch({.url = server.url("/slow")}, sink); });
  ASSERT_TRUE(never.wait_for_waiters(1));
  clock->advance(std::chrono::seconds(5));
  auto outcome = pending.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_THAT(outcome.error(), HasSubstr("timed out"));
}

TEST_F(HttpClientTest, LengthCapsRefuseLargeAnswers) {
  server.route("/declared", test_support::serve_content(patterned_bytes(2000)));
  server.route("/undeclared", test_support::serve_content(patterned_bytes(2000), {.state_length = false}));
  Client client = client_for(Options{.max_declared_length = 1000, .max_body_bytes = 1500});
  auto declared = client.get({.url = server.url("/declared")});
  ASSERT_FALSE(declared.ok());
  EXPECT_THAT(declared.error(), HasSubstr("2000 bytes long, more than the 1000 allowed"));
  auto undeclared = client.get({.url = server.url("/undeclared")});
  ASSERT_FALSE(undeclared.ok());
  EXPECT_THAT(undeclared.error(), HasSubstr("longer than the 1500 bytes allowed"));
}

TEST_F(HttpClientTest, ASinkMayStopAtTheHead) {
  server.route("/file", test_support::serve_content(patterned_bytes(100'000)));
  Collect sink;
  sink.stop_at_head = true;
  auto outcome = client_for().fetch({.url = server.url("/file")}, sink);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->end, End::Stopped);
  EXPECT_TRUE(sink.body.empty());
}

// A sink that throws must not unwind through curl: the transfer ends and the
// throw's text comes back as the error, whether it threw at the head or in the body.
TEST_F(HttpClientTest, ASinkThatThrowsEndsTheTransferWithAnError) {
  class Throwing final : public ResponseSink {
   public:
    explicit Throwing(bool at_head) : at_head_(at_head) {}
    Flow on_head(const ResponseHead&) override {
      if (at_head_) throw std::runtime_error("no room for the head");
      return Flow::Continue;
    }
    Flow on_data(std::string_view) override { throw std::runtime_error("disk full"); }

   private:
    bool at_head_;
  };
  server.route("/file", test_support::serve_content(patterned_bytes(100'000)));
  for (const auto& [at_head, text] : {std::pair{true, "no room for the head"}, std::pair{false, "disk full"}}) {
    SCOPED_TRACE(text);
    Throwing sink(at_head);
    auto outcome = client_for().fetch({.url = server.url("/file")}, sink);
    ASSERT_FALSE(outcome.ok());
    EXPECT_THAT(outcome.error(), HasSubstr(server.url("/file")));
    EXPECT_THAT(outcome.error(), HasSubstr(text));
  }
}

TEST_F(HttpClientTest, ConnectionFailuresNameTheAddress) {
  std::string url;
  {
    TestHttpServer gone;
    url = gone.url("/x");
  }
  auto response = client_for().get({.url = url});
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error(), HasSubstr("error sending request for url (" + url + ")"));
}

TEST(HttpClientTls, VerifiesTheServerAgainstTheTrustedAuthority) {
  test_support::ScratchDir scratch("murmex-tls");
  test_support::TestCertificateAuthority ca;
  test_support::TestCertificateAuthority stranger;
  test_support::NetworkOverrides network;
  // A folder name outside every ANSI code page: the file is read by its wide
  // name on Windows, never handed to curl as narrow text.
  const auto folder = scratch.path() / path_from_utf8("Zertifikate \u00fc\u2603");
  std::filesystem::create_directories(folder);
  network.trust(ca.write_certificate(folder));

  struct Case {
    const char* name;
    test_support::TlsIdentity identity;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"signed by the trusted CA", ca.issue(), true},
      {"signed by another CA", stranger.issue(), false},
      {"expired", ca.issue({.expired = true}), false},
      {"for another host", ca.issue({.dns_names = {"example.org"}, .ip_addresses = {}}), false},
  };
  for (const auto& c : cases) {
    TestHttpServer server(c.identity);
    server.route("/x", test_support::serve_content("secure"));
    auto response = Client(network.options()).get({.url = server.url("/x")});
    EXPECT_EQ(response.ok(), c.accepted) << c.name << ": " << (response.ok() ? "" : response.error());
    if (response.ok()) {
      EXPECT_EQ(response->body, "secure");
    } else {
      EXPECT_EQ(server.request_count(), 0u) << c.name;  // refused before any request was sent
    }
  }
}

TEST(HttpClientTls, AMissingAuthorityFileFailsTheRequestBeforeAnyConnection) {
  test_support::ScratchDir scratch("murmex-tls-missing");
  test_support::TestCertificateAuthority ca;
  test_support::NetworkOverrides network;
  network.trust(scratch.path() / "absent.pem");
  TestHttpServer server(ca.issue());
  server.route("/x", test_support::serve_content("secure"));
  auto response = Client(network.options()).get({.url = server.url("/x")});
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error(), HasSubstr("cannot read the trusted certificate authorities in"));
  EXPECT_THAT(response.error(), HasSubstr("absent.pem"));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpStatus, ReasonPhrases) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(416), "416 Range Not Satisfiable");
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(HttpUrl, OnlyLoopbackHostsCountAsLoopback) {
  for (const char* loopback : {"http://127.0.0.1/", "http://127.9.8.7:81/", "http://LOCALHOST/", "http://[::1]/",
                               "http://0x7f.1/"}) {
    EXPECT_TRUE(is_loopback(*url::parse(loopback))) << loopback;
  }
  for (const char* remote : {"http://127.0.0.1.example.org/", "http://128.0.0.1/", "http://localhost.example/",
                             "http://[::2]/", "http://[::ffff:127.0.0.1]/", "murmex://localhost/"}) {
    EXPECT_FALSE(is_loopback(*url::parse(remote))) << remote;
  }
}

}  // namespace
}  // namespace murmex::http
