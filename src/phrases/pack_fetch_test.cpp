// Packs from links: the download from the phrase site over TLS (the loopback
// test server stands in for the site under its real host name), its limits and
// redirect rule, and the whole link import with what it leaves for the pages.
#include "phrases/pack_fetch.h"

#include <gtest/gtest.h>

#include "common/testing/base64url_text.h"
#include "common/testing/http_test_server.h"
#include "common/testing/log_capture.h"
#include "common/testing/network_overrides.h"
#include "common/testing/test_ca.h"
#include "common/testing/test_files.h"
#include "phrases/pack_link.h"
#include "phrases/phrase_import.h"
#include "phrases/testing/phrase_harness.h"
#include "platform/sim/sim_windows.h"

namespace murmex::phrases {
namespace {

namespace ts = murmex::test_support;

// The phrase site on loopback: its real host name, port 443 in the address,
// a certificate for that name from the test CA.
class PhraseSite {
 public:
  PhraseSite() : server_(ca_.issue({.dns_names = {host}, .ip_addresses = {}})) {
    network_.trust(ca_.write_certificate(scratch_.path()));
    network_.connect_to(host, server_.port());
  }
  std::string url(std::string_view path_and_query) const { return "https://" + host + std::string(path_and_query); }
  ts::TestHttpServer& server() { return server_; }
  const http::NetworkOverrides& network() const { return network_.overrides(); }

  const std::string host = brand_phrase_site_host();

 private:
  ts::ScratchDir scratch_{"murmex-phrase-site"};
  ts::TestCertificateAuthority ca_;
  ts::TestHttpServer server_;
  ts::NetworkOverrides network_;
};

std::string pack_text(const std::vector<std::string>& keys = {"ros", "hpi"}) {
  return testing::pack_document(testing::pack_of("demo", keys));
}

url::Url pack_url(const PhraseSite& site, std::string_view query = "?id=demo") {
  auto checked = validate_pack_url(site.url(std::string("/api/pack") + std::string(query)), site.host);
  return *checked;
}

ImportResult<std::string> fetch(const PhraseSite& site, std::string_view query = "?id=demo") {
  return fetch_pack(pack_url(site, query), site.host, std::make_shared<ManualClock>(), site.network());
}

std::string error_text(const ImportResult<std::string>& result) {
  return result ? "no error" : result.error().text();
}

TEST(FetchPack, DownloadsFromTheSiteWithItsHeadersAndQuery) {
  PhraseSite site;
  const std::string document = pack_text();
  site.server().route("/api/pack", ts::serve_content(document));
  auto fetched = fetch(site, "?id=demo&v=2");
  ASSERT_TRUE(fetched) << error_text(fetched);
  EXPECT_EQ(*fetched, document);
  const auto request = site.server().requests().at(0);
  EXPECT_EQ(request.target, "/api/pack?id=demo&v=2");
  ASSERT_NE(request.header("accept"), nullptr);
  EXPECT_EQ(*request.header("accept"), "application/json");
  ASSERT_NE(request.header("user-agent"), nullptr);
  EXPECT_EQ(*request.header("user-agent"), "Murmex");
}

TEST(FetchPack, RefusesWhatTheLimitsAndTheServerRuleOut) {
  PhraseSite site;
  const std::string limit_body(MAX_PACK_BYTES, 'a');
  struct Case {
    const char* name;
    ts::HttpHandler handler;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"not found", ts::answer(404, "Nope"), "import:fetch_failed|server answered 404 Not Found"},
      {"declared too long", ts::serve_content(std::string(MAX_PACK_BYTES + 1, 'a')),
       "import:too_large|pack is larger than 262144 bytes"},
      {"too long without a length", ts::serve_content(std::string(MAX_PACK_BYTES + 1, 'a'), {.state_length = false}),
       "import:too_large|pack is larger than 262144 bytes"},
      {"not UTF-8", ts::serve_content(std::string("{\"\xff\"}")), "import:bad_encoding|pack is not UTF-8"},
      {"off the site", ts::redirect(302, "https://elsewhere.example/api/pack"),
       "import:fetch_failed|error following redirect for url (" + site.url("/api/pack?id=demo") + ")"},
      {"off the pack path", ts::redirect(302, "/api/other"),
       "import:fetch_failed|error following redirect for url (" + site.url("/api/pack?id=demo") + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.server().route("/api/pack", c.handler);
    EXPECT_EQ(error_text(fetch(site)), c.expected);
  }
  // Exactly the limit is read whole.
  site.server().route("/api/pack", ts::serve_content(limit_body));
  auto whole = fetch(site);
  ASSERT_TRUE(whole) << error_text(whole);
  EXPECT_EQ(whole->size(), MAX_PACK_BYTES);
}

TEST(FetchPack, FollowsTwoRedirectsOnTheSiteAndRefusesAThird) {
  PhraseSite site;
  const std::string document = pack_text();
  site.server().route("/api/pack", [&](const ts::HttpRequest& request, ts::HttpConnection& connection) {
    const std::string& target = request.target;
    const char step = target.back();
    if (step >= '1' && step <= '3') {
      const std::string next = "/api/pack?hop=" + std::string(1, static_cast<char>(step + 1));
      connection.send(ts::http_answer(302, "Found", {{"Location", next}}, ""));
    } else {
      ts::serve_content(document)(request, connection);
    }
  });
  auto two = fetch(site, "?hop=2");  // hop 2 -> 3 -> 4
  ASSERT_TRUE(two) << error_text(two);
  EXPECT_EQ(*two, document);
  EXPECT_EQ(error_text(fetch(site, "?hop=1")),
            "import:fetch_failed|error following redirect for url (" + site.url("/api/pack?hop=3") + ")");

  const std::pair<std::size_t, const char*> policy[] = {{1, ""}, {2, ""}, {3, "too many redirects"}};
  for (const auto& [visited, refusal] : policy) {
    auto decided = pack_redirect_policy(site.url("/api/pack"), visited, site.host);
    EXPECT_EQ(decided ? "" : decided.error(), std::string(refusal)) << visited;
  }
  EXPECT_EQ(pack_redirect_policy(site.url("/api/pack/"), 1, site.host).error(),
            "redirected away from " + site.host);
}

class PackLinkImport : public ::testing::Test {
 protected:
  PackLinkImport() {
    windows->add_window("main", {});
    app.state().manage(state);
  }

  void import(std::string_view link) { import_pack_link(app, link); }
  bool main_window_shown() const { return windows->window("main")->visible && windows->window("main")->focused; }
  PendingPhraseImport pending() {
    auto read = get_pending_phrase_import(*state, h.manager());
    EXPECT_TRUE(read.ok());
    return read.ok() ? *read : PendingPhraseImport{};
  }

  testing::PhraseHarness h;
  // The library's platform, with a main window that starts hidden.
  std::shared_ptr<platform::sim::SimWindowHost> windows = std::make_shared<platform::sim::SimWindowHost>();
  AppHandle app = [this] {
    platform::Platform bundle = h.app().platform();
    bundle.windows = windows;
    auto clock = std::make_shared<ManualClock>();
    return AppHandle(std::move(bundle), clock, std::make_shared<StoreRegistry>(clock));
  }();
  std::shared_ptr<PhraseImportState> state = std::make_shared<PhraseImportState>();
};

TEST_F(PackLinkImport, AnEmbeddedPackIsParkedAndThePagesAreTold) {
  log::ScopedCapture logs(log::Level::Info);
  import("murmex://import/?pack=" + test_support::base64url_of(pack_text()) + "&v=1");
  EXPECT_TRUE(main_window_shown());
  EXPECT_EQ(h.events().count("main-window-opened"), 1u);
  ASSERT_EQ(h.events().count("phrase-import-pending"), 1u);
  EXPECT_EQ(h.events().named("phrase-import-pending")[0].payload_json, "null");
  const auto parked = pending();
  ASSERT_TRUE(parked.preview.has_value());
  EXPECT_EQ(parked.preview->origin, ImportOrigin::Link);
  EXPECT_EQ(parked.preview->pack_id, "demo");
  EXPECT_FALSE(parked.error.has_value());
  EXPECT_EQ(logs->find("phrase import: link pack `demo` v1.0.0 with 2 phrase(s) awaiting review").size(), 1u);
}

TEST_F(PackLinkImport, ADownloadedPackIsParkedAndARejectedLinkDropsItAndIsReportedOnce) {
  PhraseSite site;
  app.set_network(site.network());
  site.server().route("/api/pack", ts::serve_content(pack_text({"ros"})));
  import("murmex://import?v=1&url=" + site.url("/api/pack%3Fid%3Ddemo"));
  ASSERT_TRUE(pending().preview.has_value());
  EXPECT_EQ(site.server().requests().at(0).target, "/api/pack?id=demo");

  // A byte-order mark is not removed from a downloaded document.
  site.server().route("/api/pack", ts::serve_content("\xEF\xBB\xBF" + pack_text()));
  log::ScopedCapture logs(log::Level::Warn);
  import("murmex://import?v=1&url=" + site.url("/api/pack"));
  const auto rejected = pending();
  EXPECT_FALSE(rejected.preview.has_value());
  ASSERT_TRUE(rejected.error.has_value());
  EXPECT_TRUE(rejected.error->starts_with("import:bad_pack")) << *rejected.error;
  EXPECT_EQ(logs->find("phrase import: rejected link (bad_pack)").size(), 1u);
  EXPECT_EQ(pending().error, std::nullopt);
  EXPECT_TRUE(main_window_shown());
  EXPECT_EQ(h.events().count("phrase-import-pending"), 2u);
}

TEST_F(PackLinkImport, LinkAndUrlFailuresBecomeTheStoredErrorText) {
  PhraseSite site;
  app.set_network(site.network());
  site.server().route("/api/pack", ts::answer(404, "Not Found"));
  const std::pair<std::string, std::string> cases[] = {
      {"murmex://import?v=2&pack=e30", "import:bad_link|unsupported link version `2`"},
      {"murmex://import?v=1&pack=e30=", "import:bad_encoding|`pack` is not base64url"},
      {"murmex://import?v=1&url=http://" + site.host + "/api/pack", "import:host_not_allowed|pack URL must use https"},
      {"murmex://import?v=1&url=" + site.url("/api/pack"), "import:fetch_failed|server answered 404 Not Found"},
  };
  for (const auto& [link, expected] : cases) {
    import(link);
    const auto error = pending().error;
    ASSERT_TRUE(error.has_value()) << link;
    EXPECT_TRUE(error->starts_with(expected)) << link << "\n" << *error;
  }
  EXPECT_EQ(site.server().request_count(), 1u);
}

TEST_F(PackLinkImport, HandlingRunsAsATaskOfItsOwn) {
  handle_pack_link(app, "murmex://import?v=1");
  ASSERT_TRUE(h.events().wait_for("phrase-import-pending", 1));
  EXPECT_EQ(pending().error, "import:bad_link|missing `pack` or `url`");
}

}  // namespace
}  // namespace murmex::phrases
