// Model-hub downloads against a scripted loopback hub: the probe and its
// errors, parallel ranges into the shared cache, resumption, the lock,
// cancellation, the token's origin, and the throttled progress reports.
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/utf8_path.h"
#include "common/testing/http_test_server.h"
#include "common/testing/log_capture.h"
#include "common/testing/network_overrides.h"
#include "models/download_limits.h"
#include "models/hf_cache.h"
#include "models/hub_client.h"
#include "models/hub_download.h"
#include "models/model_operations.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "platform/file_lock.h"
#include "models/testing/registry_entry.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::ContentOptions;
using murmex::test_support::Gate;
using murmex::test_support::HttpConnection;
using murmex::test_support::HttpRequest;
using murmex::test_support::TestHttpServer;
using test_support::ModelTestApp;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;
using murmex::test_support::patterned_bytes;

using test_support::kCommit;
const std::string kEtag = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kResolve = "/org/repo/resolve/main/model.gguf";

ContentOptions hub_headers(ContentOptions options = {}) {
  options.headers.push_back({"X-Repo-Commit", kCommit});
  options.headers.push_back({"ETag", "\"" + kEtag + "\""});
  return options;
}

class HubDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network.set_base_address(std::string(kHubAddressName), hub.base_url());
    std::vector<OfferedModel> none;
    manager = *ModelManager::create(*t.app, {.offered = &no_offered});
    ModelInfo m;
    m.id = "org/repo/model.gguf";
    m.name = "Hub model";
    m.filename = "model.gguf";
    m.source = HuggingFaceSource{"org/repo", "main"};
    ASSERT_TRUE(models::test_support::insert_model(*manager, m));
  }
  fs::path repo() const { return t.cache_root() / "models--org--repo"; }
  std::vector<std::string> progress_payloads() const {
    std::vector<std::string> out;
    for (const auto& e : t.events->named("model-download-progress")) out.push_back(e.payload_json);
    return out;
  }

  ModelTestApp t;
  murmex::test_support::NetworkOverrides network = t.network_overrides();
  TestHttpServer hub;
  std::vector<OfferedModel> no_offered;
  std::shared_ptr<ModelManager> manager;
  const std::string id = "org/repo/model.gguf";
};

TEST_F(HubDownloadTest, FetchesIntoTheSharedCacheInParallelRanges) {
  const std::string content = patterned_bytes(9 * 1024 * 1024 + 123);
  hub.route(kResolve, murmex::test_support::serve_content(content, hub_headers()));
  log::ScopedCapture logs(log::Level::Info);
  ASSERT_TRUE(download_model_command(*manager, id).ok());

  // The cache as hub tools lay it out.
  const fs::path entry = repo() / "snapshots" / kCommit / "model.gguf";
  if (murmex::test_support::makes_symlinks(t.scratch.path())) {
    ASSERT_TRUE(fs::is_symlink(entry));
    EXPECT_EQ(fs::read_symlink(entry), fs::path("../../blobs") / kEtag);
  } else {
    // Where no link can be made, the content itself stands in the snapshot.
    EXPECT_FALSE(fs::is_symlink(entry));
    EXPECT_FALSE(fs::exists(repo() / "blobs" / kEtag));
  }
  EXPECT_EQ(read_file(entry), content);
  EXPECT_EQ(read_file(repo() / "refs" / "main"), kCommit);
  EXPECT_FALSE(fs::exists(repo() / "blobs" / (kEtag + ".incomplete")));
  EXPECT_EQ(resolve_hf_cached_file(t.cache_root(), "org/repo", "main", "model.gguf"), entry);

  // One probe, then three ranges of 4 MiB at most.
  auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(*requests[0].header("range"), "bytes=0-0");
  std::vector<std::string> ranges;
  for (std::size_t i = 1; i < requests.size(); ++i) ranges.push_back(*requests[i].header("range"));
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-4194303", "bytes=4194304-8388607",
                                              fmt::format("bytes=8388608-{}", content.size() - 1)}));

  const auto payloads = progress_payloads();
  ASSERT_GE(payloads.size(), 3u);
  const std::string size = std::to_string(content.size());
  EXPECT_EQ(payloads.front(), R"({"model_id":"org/repo/model.gguf","downloaded":0,"total":)" + size + R"(,"percentage":0.0})");
  EXPECT_EQ(payloads.back(),
            R"({"model_id":"org/repo/model.gguf","downloaded":)" + size + ",\"total\":" + size + R"(,"percentage":100.0})");
  auto names = t.events->events();
  EXPECT_EQ(names.back().name, "model-download-complete");
  EXPECT_EQ(names.back().payload_json, "\"org/repo/model.gguf\"");
  auto m = *manager->lookup_model_info(id);
  EXPECT_TRUE(m.is_downloaded);
  EXPECT_FALSE(m.is_downloading);
  EXPECT_EQ(logs->find("Downloading HF model org/repo/model.gguf from org/repo@main (model.gguf)").size(), 1u);
  EXPECT_EQ(logs->find("HF model org/repo/model.gguf downloaded").size(), 1u);
}

TEST_F(HubDownloadTest, AFileAlreadyCachedIsNotFetched) {
  test_support::add_cached_file(t.cache_root(), "org/repo", "main", kCommit, "model.gguf", "cached");
  log::ScopedCapture logs(log::Level::Info);
  ASSERT_TRUE(manager->download_model(id).ok());
  EXPECT_EQ(hub.request_count(), 0u);
  ASSERT_EQ(t.events->events().size(), 1u);
  EXPECT_EQ(t.events->events()[0].name, "model-download-complete");
  EXPECT_TRUE(logs->records().empty());
  EXPECT_TRUE(manager->lookup_model_info(id)->is_downloaded);
}

TEST_F(HubDownloadTest, ProbeAndRangeFailures) {
  const std::string content = patterned_bytes(1000);
  auto with = [&](std::vector<std::pair<std::string, std::string>> headers) {
    ContentOptions options;
    options.headers = std::move(headers);
    return murmex::test_support::serve_content(content, options);
  };
  struct Case {
    const char* name;
    murmex::test_support::HttpHandler handler;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"no commit", with({{"ETag", kEtag}}), "Hugging Face download failed: Header x-repo-commit is missing"});
  cases.push_back({"no entity tag", with({{"X-Repo-Commit", kCommit}}), "Hugging Face download failed: Header etag is missing"});
  cases.push_back({"no range", murmex::test_support::serve_content(content, hub_headers({.honour_range = false})),
                   "Hugging Face download failed: Header content-range is missing"});
  cases.push_back({"commit not text", with({{"X-Repo-Commit", "caf\xc3\xa9"}, {"ETag", kEtag}}),
                   "Hugging Face download failed: header value is not a string"});
  cases.push_back({"entity tag that climbs", with({{"X-Repo-Commit", kCommit}, {"ETag", "\"../../x\""}}),
                   "Hugging Face download failed: Header etag is invalid"});
  cases.push_back({"size not a number",
                   murmex::test_support::answer(206, "Partial Content", "x",
                                                {{"X-Repo-Commit", kCommit}, {"ETag", kEtag}, {"Content-Range", "bytes 0-0/lots"}}),
                   "Hugging Face download failed: Cannot parse int"});
  // The model record says nothing of its size: the margin alone bounds it.
  cases.push_back({"far larger than the model",
                   murmex::test_support::answer(206, "Partial Content", "x",
                                                {{"X-Repo-Commit", kCommit}, {"ETag", kEtag},
                                                 {"Content-Range", "bytes 0-0/214748364800"}}),
                   fmt::format("Hugging Face download failed: File too large: 214748364800 bytes, more than the {} allowed",
                               kDownloadSizeSlack)});
  cases.push_back({"not found", murmex::test_support::answer(404, "Not Found", "no"),
                   "Hugging Face download failed: request error: HTTP status 404 Not Found for url (" +
                       hub.url(kResolve) + ")"});
  cases.push_back({"ranges cut off",
                   [&](const HttpRequest& request, HttpConnection& connection) {
                     if (*request.header("range") == "bytes=0-0") {
                       murmex::test_support::serve_content(content, hub_headers())(request, connection);
                     } else {
                       connection.send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
                     }
                   },
                   "Hugging Face download failed: Too many retries: request error: HTTP status 500 Internal Server Error"});
  for (auto& c : cases) {
    hub.route(kResolve, c.handler);
    t.events->clear();
    auto done = download_model_command(*manager, id);
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_THAT(done.error(), HasSubstr(c.error)) << c.name;
    EXPECT_EQ(t.events->named("model-download-failed").size(), 1u) << c.name;
    EXPECT_FALSE(manager->is_downloading(id)) << c.name;
    std::lock_guard lock(manager->active_downloads()->mutex);
    EXPECT_TRUE(manager->active_downloads()->tokens.empty()) << c.name;
  }
}

// A range answer is read no further than the range: more than was asked
// for, stated or sent, ends the transfer at once instead of being gathered.
TEST_F(HubDownloadTest, ARangeAnswerIsReadNoFurtherThanTheRange) {
  const std::string content = patterned_bytes(32);
  struct Case {
    const char* name;
    std::string head;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"states more", "Content-Length: 1073741824\r\n", "is 1073741824 bytes long, more than the 32 allowed"},
      {"sends more", "", "is longer than the 32 bytes allowed"},
  };
  for (const auto& c : cases) {
    fs::remove_all(repo());
    // The client ends the transfer before the handler reaches the gate, so
    // the handler owns all it uses: it may still run when the case is over.
    auto held = std::make_shared<Gate>();
    const std::string answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-31/32\r\n" + c.head +
                               "Connection: close\r\n\r\n" + content + std::string(64 * 1024, 'x');
    hub.route(kResolve, [held, answer, content](const HttpRequest& request, HttpConnection& connection) {
      const auto own_gate = held;  // the next case replaces this handler while it may still run
      if (*request.header("range") == "bytes=0-0") {
        return murmex::test_support::serve_content(content, hub_headers())(request, connection);
      }
      connection.send(answer);
      connection.hold(*own_gate);
    });
    auto running = std::async(std::launch::async, [&] { return manager->download_model(id); });
    // A limit against a hung test, not a pace.
    const bool ended = running.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    held->open();
    auto done = running.get();
    EXPECT_TRUE(ended) << c.name;
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_THAT(done.error(), HasSubstr("Hugging Face download failed: Too many retries: request error: ")) << c.name;
    EXPECT_THAT(done.error(), HasSubstr(c.error)) << c.name;
  }
}

// A range is appended where it belongs only if the answer carries exactly
// the bytes asked for; anything else ends the transfer with the ranges
// written before it kept for a later resume.
TEST_F(HubDownloadTest, ARangeAnsweredWithOtherBytesIsRefusedBeforeItIsWritten) {
  const std::string content = patterned_bytes(1000);
  struct Case {
    const char* name;
    std::string content_range;  // empty: none is sent
    std::string body;
    std::string answered;
  };
  const std::vector<Case> cases = {
      {"another start", "bytes 400-499/1000", content.substr(400, 100), "bytes 400-499/1000"},
      {"more than asked", "bytes 300-999/1000", content.substr(300, 100), "bytes 300-999/1000"},
      {"no content range", "", content.substr(300, 100), "no content range"},
      {"unreadable", "bytes 300-399/lots", content.substr(300, 100), "bytes 300-399/lots"},
  };
  class Quiet final : public HubProgress {
    void begin(std::uint64_t, std::string_view) override {}
    void advance(std::uint64_t) override {}
    void finish() override {}
  } quiet;
  auto config = hub_config_from_environment(*t.app);
  ASSERT_TRUE(config.ok());
  config->endpoint = hub.base_url();
  config->range_size = 100;
  config->max_parallel_ranges = 1;
  auto client = HubClient::build(*config);
  ASSERT_TRUE(client.ok());
  for (const auto& c : cases) {
    fs::remove_all(repo());
    hub.route(kResolve, [&](const HttpRequest& request, HttpConnection& connection) {
      if (*request.header("range") != "bytes=300-399") {
        return murmex::test_support::serve_content(content, hub_headers())(request, connection);
      }
      std::vector<std::pair<std::string, std::string>> headers;
      if (!c.content_range.empty()) headers.emplace_back("Content-Range", c.content_range);
      connection.send(murmex::test_support::http_answer(206, "Partial Content", headers, c.body));
    });
    auto outcome = client->download("org/repo", "main", "model.gguf", quiet, CancelToken());
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().message,
              "Too many retries: request error: the server answered the range bytes=300-399 with " + c.answered)
        << c.name;
    EXPECT_EQ(read_file(repo() / "blobs" / (kEtag + ".incomplete")), content.substr(0, 300)) << c.name;
    EXPECT_FALSE(fs::exists(repo() / "blobs" / kEtag)) << c.name;
  }
}

TEST_F(HubDownloadTest, RedirectsToTheContentServerDropTheToken) {
  TestHttpServer cdn;
  const std::string content = patterned_bytes(3000);
  cdn.route("/blob", murmex::test_support::serve_content(content));
  hub.route(kResolve, murmex::test_support::answer(302, "Found", "",
                                                   {{"Location", cdn.url("/blob")},
                                                    {"X-Repo-Commit", kCommit},
                                                    {"X-Linked-Etag", "\"" + kEtag + "\""},
                                                    {"ETag", "\"not-this-one\""}}));
  write_file(t.scratch.path() / "hf" / "token", "hf_secret_token\n");
  log::ScopedCapture logs;
  ASSERT_TRUE(manager->download_model(id).ok());
  EXPECT_EQ(read_file(repo() / "snapshots" / kCommit / "model.gguf"), content);
  ASSERT_EQ(hub.request_count(), 1u);
  EXPECT_EQ(*hub.requests()[0].header("authorization"), "Bearer hf_secret_token");
  for (const auto& request : cdn.requests()) EXPECT_EQ(request.header("authorization"), nullptr);
  for (const auto& record : logs->records()) EXPECT_EQ(record.message.find("hf_secret_token"), std::string::npos);

  write_file(t.scratch.path() / "hf" / "token", "bad token\x01");
  ModelInfo other = *manager->lookup_model_info(id);
  other.id = "org/repo/other.gguf";
  other.filename = "other.gguf";
  ASSERT_TRUE(models::test_support::insert_model(*manager, other));
  auto refused = manager->download_model(other.id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Failed to init Hugging Face API: Invalid header value (the saved access token)");
}

TEST_F(HubDownloadTest, CancellingWhileRangesRunKeepsThePrefixForLater) {
  const std::string content = patterned_bytes(9 * 1024 * 1024);
  const std::uint64_t prefix = 4 * 1024 * 1024 + 10;
  const fs::path incomplete = repo() / "blobs" / (kEtag + ".incomplete");
  write_file(incomplete, content.substr(0, prefix));
  Gate held;
  hub.route(kResolve, [&](const HttpRequest& request, HttpConnection& connection) {
    ContentOptions options = hub_headers();
    if (*request.header("range") != "bytes=0-0") options.hold_after_head = &held;  // every range waits
    murmex::test_support::serve_content(content, options)(request, connection);
  });
  auto running = std::async(std::launch::async, [&] { return download_model_command(*manager, id); });
  ASSERT_TRUE(held.wait_for_waiters(2));
  auto requests = hub.requests();
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_NE(requests[i].header("range")->rfind("bytes=0-", 0), 0u) << "the kept prefix is not fetched again";
  }
  manager->cancel_download(id);
  auto done = running.get();
  ASSERT_TRUE(done.ok()) << done.error();
  held.open();
  EXPECT_TRUE(t.events->named("model-download-failed").empty());
  EXPECT_TRUE(t.events->named("model-download-complete").empty());
  EXPECT_EQ(t.events->named("model-download-cancelled").size(), 1u);
  EXPECT_FALSE(manager->lookup_model_info(id)->is_downloaded);
  EXPECT_EQ(read_file(incomplete), content.substr(0, prefix)) << "nothing of the stopped ranges is written";

  // A later download resumes from the prefix: after the first report, the next counts it.
  hub.route(kResolve, murmex::test_support::serve_content(content, hub_headers()));
  t.events->clear();
  ASSERT_TRUE(manager->download_model(id).ok());
  auto payloads = progress_payloads();
  ASSERT_GE(payloads.size(), 2u);
  EXPECT_THAT(payloads[0], HasSubstr("\"downloaded\":0,"));
  const auto at = payloads[1].find("\"downloaded\":") + 13;
  EXPECT_GE(std::stoull(payloads[1].substr(at)), prefix) << payloads[1];
  EXPECT_EQ(read_file(repo() / "snapshots" / kCommit / "model.gguf"), content);
}

TEST_F(HubDownloadTest, ATransferOfTheSameFileElsewhereHoldsTheLock) {
  const std::string content = patterned_bytes(1000);
  hub.route(kResolve, murmex::test_support::serve_content(content, hub_headers()));
  fs::create_directories(repo() / "blobs");
  auto held = platform::FileLock::try_acquire(repo() / "blobs" / (kEtag + ".lock"));
  ASSERT_TRUE(held.ok() && held->has_value());
  auto running = std::async(std::launch::async, [&] { return manager->download_model(id); });
  ASSERT_TRUE(t.clock->wait_for_sleepers(1));
  t.clock->advance(std::chrono::seconds(11));
  auto done = running.get();
  ASSERT_FALSE(done.ok());
  EXPECT_THAT(done.error(), HasSubstr("Hugging Face download failed: Lock acquisition failed: "));
  held->reset();
  ASSERT_TRUE(manager->download_model(id).ok());
}

TEST_F(HubDownloadTest, AnEmptyFile) {
  hub.route(kResolve, murmex::test_support::serve_content("", hub_headers()));
  auto done = manager->download_model(id);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(progress_payloads(),
            (std::vector<std::string>{R"({"model_id":"org/repo/model.gguf","downloaded":0,"total":0,"percentage":0.0})",
                                      R"({"model_id":"org/repo/model.gguf","downloaded":0,"total":0,"percentage":0.0})"}));
  EXPECT_EQ(read_file(repo() / "snapshots" / kCommit / "model.gguf"), "");
  EXPECT_EQ(t.events->events().back().name, "model-download-complete");
}

// A file's name is UTF-8 text: it goes into the address percent-encoded and
// names the snapshot, whatever the system's narrow encoding is.
TEST_F(HubDownloadTest, AFileNameOutsideAsciiNamesItsSnapshot) {
  ModelInfo m = *manager->lookup_model_info(id);
  m.id = "org/repo/mödel.gguf";
  m.filename = "mödel.gguf";
  ASSERT_TRUE(models::test_support::insert_model(*manager, m));
  hub.route("/org/repo/resolve/main/m%C3%B6del.gguf", murmex::test_support::serve_content("weights", hub_headers()));
  auto done = manager->download_model(m.id);
  ASSERT_TRUE(done.ok()) << done.error();
  const fs::path entry = repo() / "snapshots" / kCommit / path_from_utf8("mödel.gguf");
  EXPECT_EQ(read_file(entry), "weights");
  EXPECT_EQ(resolve_hf_cached_file(t.cache_root(), "org/repo", "main", "mödel.gguf"), entry);
}

TEST_F(HubDownloadTest, ACancelledTokenSendsNoRequest) {
  class Count final : public HubProgress {
   public:
    void begin(std::uint64_t, std::string_view) override { ++calls; }
    void advance(std::uint64_t) override { ++calls; }
    void finish() override { ++calls; }
    int calls = 0;
  } count;
  auto config = hub_config_from_environment(*t.app);
  ASSERT_TRUE(config.ok());
  config->endpoint = hub.base_url();
  auto client = HubClient::build(*config);
  ASSERT_TRUE(client.ok());
  CancelToken cancel;
  cancel.cancel();
  auto outcome = client->download("org/repo", "main", "model.gguf", count, cancel);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().cancelled);
  EXPECT_EQ(outcome.error().message, "Download cancelled");
  EXPECT_EQ(hub.request_count(), 0u);
  EXPECT_EQ(count.calls, 0);
  EXPECT_EQ(escape_revision("refs/pr/1"), "refs%2Fpr%2F1");
}

TEST(HubProgressReporter, ThrottlesOnTheClock) {
  ModelTestApp t;
  HubProgressReporter reporter(*t.app, "m");
  auto payloads = [&] {
    std::vector<std::string> out;
    for (const auto& e : t.events->named("model-download-progress")) out.push_back(e.payload_json);
    return out;
  };
  reporter.begin(1000, "f");
  reporter.advance(0);
  // Pieces every 10 ms for one second: one event per 100 ms.
  for (int i = 0; i < 100; ++i) {
    t.clock->advance(std::chrono::milliseconds(10));
    reporter.advance(5);
  }
  auto seen = payloads();
  EXPECT_EQ(seen.size(), 11u);  // the first plus ten
  EXPECT_EQ(seen[0], R"({"model_id":"m","downloaded":0,"total":1000,"percentage":0.0})");
  EXPECT_EQ(seen[1], R"({"model_id":"m","downloaded":50,"total":1000,"percentage":5.0})");
  // Reaching the total is reported at once; more than announced ends at the larger count.
  reporter.advance(500);
  EXPECT_EQ(payloads().size(), 12u);
  reporter.advance(600);
  EXPECT_EQ(payloads().back(), R"({"model_id":"m","downloaded":1600,"total":1000,"percentage":160.0})");
  reporter.finish();
  EXPECT_EQ(payloads().back(), R"({"model_id":"m","downloaded":1600,"total":1600,"percentage":100.0})");
  // The count saturates instead of wrapping.
  HubProgressReporter huge(*t.app, "h");
  huge.begin(0, "f");
  huge.advance(UINT64_MAX);
  huge.advance(UINT64_MAX);
  huge.finish();
  EXPECT_EQ(payloads().back(),
            R"({"model_id":"h","downloaded":18446744073709551615,"total":18446744073709551615,"percentage":100.0})");
}

}  // namespace
}  // namespace murmex::models
