// Direct model downloads against the scripted loopback server: every event
// with its payload, every error text, resumption, cancellation, stalls,
// verification and the installation of archives.
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json_text.h"
#include "common/ascii.h"
#include "common/log.h"
#include "common/sha256.h"
#include "common/testing/http_test_server.h"
#include "common/testing/log_capture.h"
#include "common/testing/network_overrides.h"
#include "common/testing/private_files.h"
#include "common/testing/tar_builder.h"
#include "common/testing/test_ca.h"
#include "models/download_guard.h"
#include "models/download_limits.h"
#include "models/legacy_entries.h"
#include "models/model_operations.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "models/testing/registry_entry.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::ContentOptions;
using murmex::test_support::Gate;
using murmex::test_support::HttpConnection;
using murmex::test_support::HttpRequest;
using murmex::test_support::TarBuilder;
using murmex::test_support::TestHttpServer;
using test_support::ModelTestApp;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;
using murmex::test_support::patterned_bytes;

std::string quote(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

std::string progress(std::string_view id, std::uint64_t downloaded, std::uint64_t total, std::string_view percentage) {
  return fmt::format(R"({{"model_id":"{}","downloaded":{},"total":{},"percentage":{}}})", id, downloaded, total,
                     percentage);
}

class ModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network.set_base_address(std::string(kLegacyServerAddressName), server.base_url());
    auto created = ModelManager::create(*t.app, {.offered = &no_offered});
    ASSERT_TRUE(created.ok()) << created.error();
    manager = *created;
  }

  // A direct-download model served at /{file}.
  void add_model(const std::string& id, const std::string& file, std::optional<std::string> sha256,
                 bool directory = false) {
    ModelInfo m;
    m.id = id;
    m.name = id;
    m.filename = directory ? id + "-dir" : file;
    m.source = UrlSource{server.url("/" + file), std::move(sha256)};
    m.is_directory = directory;
    m.engine_type = directory ? EngineType::Parakeet : EngineType::TranscribeCpp;
    ASSERT_TRUE(models::test_support::insert_model(*manager, m));
  }

  // (name, payload) of every event, in order.
  std::vector<std::pair<std::string, std::string>> events() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : t.events->events()) out.emplace_back(e.name, e.payload_json);
    return out;
  }

  bool has_token(const std::string& id) const {
    std::lock_guard lock(manager->active_downloads()->mutex);
    return manager->active_downloads()->tokens.count(id) != 0;
  }

  ModelTestApp t;
  murmex::test_support::NetworkOverrides network = t.network_overrides();
  TestHttpServer server;
  std::vector<OfferedModel> no_offered;
  std::shared_ptr<ModelManager> manager;
};

TEST_F(ModelDownloadTest, AFreshDownloadSendsItsEventsInOrder) {
  const std::string content = patterned_bytes(300'000);
  server.route("/m.bin", murmex::test_support::serve_content(content));
  add_model("m", "m.bin", sha256_hex(content));
  log::ScopedCapture logs(log::Level::Info);
  ASSERT_TRUE(download_model_command(*manager, "m").ok());
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                          {"model-download-progress", progress("m", 0, 300000, "0.0")},
                          {"model-download-progress", progress("m", 300000, 300000, "100.0")},
                          {"model-verification-started", R"("m")"},
                          {"model-verification-completed", R"("m")"},
                          {"model-download-complete", R"("m")"},
                      }));
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);
  EXPECT_FALSE(fs::exists(t.models_dir() / "m.bin.partial"));
  auto m = *manager->lookup_model_info("m");
  EXPECT_TRUE(m.is_downloaded);
  EXPECT_FALSE(m.is_downloading);
  EXPECT_EQ(m.partial_size, 0u);
  EXPECT_FALSE(has_token("m"));
  EXPECT_EQ(logs->find("Starting fresh download of model m from " + server.url("/m.bin")).size(), 1u);
  EXPECT_EQ(logs->find("SHA256 verified for model m").size(), 1u);
  EXPECT_EQ(logs->find("Successfully downloaded model m to " + (t.models_dir() / "m.bin").string()).size(), 1u);
  EXPECT_EQ(server.requests()[0].header("range"), nullptr);
}

TEST_F(ModelDownloadTest, ResumesAPartialFile) {
  const std::string content = patterned_bytes(100'000);
  server.route("/m.bin", murmex::test_support::serve_content(content));
  add_model("m", "m.bin", sha256_hex(content));
  write_file(t.models_dir() / "m.bin.partial", content.substr(0, 40'000));
  log::ScopedCapture logs(log::Level::Info);
  ASSERT_TRUE(manager->download_model("m").ok());
  EXPECT_EQ(*server.requests()[0].header("range"), "bytes=40000-");
  EXPECT_EQ(t.events->named("model-download-progress")[0].payload_json, progress("m", 40000, 100000, "40.0"));
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);
  EXPECT_EQ(logs->find("Resuming download of model m from byte 40000").size(), 1u);
}

TEST_F(ModelDownloadTest, AServerThatIgnoresTheRangeIsAskedAgainFromTheStart) {
  const std::string content = patterned_bytes(50'000);
  server.route("/m.bin", murmex::test_support::serve_content(content, {.honour_range = false}));
  add_model("m", "m.bin", sha256_hex(content));
  write_file(t.models_dir() / "m.bin.partial", "garbage that is not the file's start");
  log::ScopedCapture logs(log::Level::Warn);
  ASSERT_TRUE(manager->download_model("m").ok());
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_NE(server.requests()[0].header("range"), nullptr);
  EXPECT_EQ(server.requests()[1].header("range"), nullptr);
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);
  EXPECT_EQ(logs->find("Server doesn't support range requests for model m, restarting download").size(), 1u);
}

TEST_F(ModelDownloadTest, ACompletePartialFileRefusedWith416IsVerifiedNotKeptForever) {
  const std::string content = patterned_bytes(20'000);
  server.route("/m.bin", murmex::test_support::serve_content(content));
  add_model("m", "m.bin", sha256_hex(content));
  write_file(t.models_dir() / "m.bin.partial", content);
  ASSERT_TRUE(manager->download_model("m").ok());
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);
  EXPECT_EQ(server.request_count(), 1u);

  // A partial file longer than the file cannot be resumed: the download starts over.
  add_model("n", "m.bin", sha256_hex(content));
  fs::remove(t.models_dir() / "m.bin");
  write_file(t.models_dir() / "m.bin.partial", content + "extra bytes");
  ASSERT_TRUE(manager->download_model("n").ok());
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);
  EXPECT_EQ(server.requests().back().header("range"), nullptr);
}

TEST_F(ModelDownloadTest, ErrorsAndWhatTheyLeave) {
  const std::string content = patterned_bytes(10'000);
  server.route("/missing.bin", murmex::test_support::answer(404, "Not Found", "no"));
  server.route("/teapot.bin", murmex::test_support::answer(599, "Odd", "no"));
  server.route("/short.bin", murmex::test_support::serve_content(content, {.wrong_length = 12'000}));
  server.route("/corrupt.bin", murmex::test_support::serve_content(content));
  server.route("/reset.bin", murmex::test_support::serve_content(content, {.chunked = true, .close_after = 5000}));
  add_model("missing", "missing.bin", std::nullopt);
  add_model("teapot", "teapot.bin", std::nullopt);
  add_model("short", "short.bin", std::nullopt);
  add_model("corrupt", "corrupt.bin", std::string(64, '0'));
  add_model("capitals", "corrupt.bin", [&] {
    std::string digest = sha256_hex(content);
    digest = ascii::to_upper(digest);
    return digest;
  }());
  add_model("reset", "reset.bin", std::nullopt);
  write_file(t.models_dir() / "missing.bin.partial", "kept");

  struct Case {
    const char* id;
    std::string error;
    bool partial_left;
  };
  const std::vector<Case> cases = {
      {"missing", "Failed to download model: HTTP 404 Not Found", true},
      {"teapot", "Failed to download model: HTTP 599 <unknown status code>", false},
      {"short", "error reading the answer from " + server.url("/short.bin") +
                    ": the connection closed after 10000 of 12000 bytes", true},
      {"corrupt", "Download verification failed for model corrupt: file is corrupt. Please retry.", false},
      {"capitals", "Download verification failed for model capitals: file is corrupt. Please retry.", false},
      {"reset", "error reading the answer from " + server.url("/reset.bin"), true},
      {"unknown", "Model not found: unknown", false},
  };
  for (const auto& c : cases) {
    t.events->clear();
    auto done = download_model_command(*manager, c.id);
    ASSERT_FALSE(done.ok()) << c.id;
    EXPECT_THAT(done.error(), HasSubstr(c.error)) << c.id;
    auto failed = t.events->named("model-download-failed");
    ASSERT_EQ(failed.size(), 1u) << c.id;
    EXPECT_EQ(failed[0].payload_json,
              fmt::format(R"({{"model_id":"{}","error":{}}})", c.id, quote(done.error())))
        << c.id;
    if (auto m = manager->lookup_model_info(c.id)) {
      EXPECT_FALSE(m->is_downloading) << c.id;
      EXPECT_EQ(fs::exists(t.models_dir() / (m->filename + ".partial")), c.partial_left) << c.id;
    }
    EXPECT_FALSE(has_token(c.id)) << c.id;
  }
  EXPECT_EQ(read_file(t.models_dir() / "missing.bin.partial"), "kept");

  ModelInfo local;
  local.id = "local";
  local.source = LocalSource{};
  ASSERT_TRUE(models::test_support::insert_model(*manager, local));
  EXPECT_EQ(manager->download_model("local").error(), "No download source for model");
}

TEST_F(ModelDownloadTest, WithoutALengthOrADigest) {
  const std::string content = patterned_bytes(30'000);
  server.route("/m.bin", murmex::test_support::serve_content(content, {.state_length = false}));
  add_model("m", "m.bin", std::nullopt);
  log::ScopedCapture logs(log::Level::Info);
  ASSERT_TRUE(manager->download_model("m").ok());
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                          {"model-download-progress", progress("m", 0, 0, "0.0")},
                          {"model-download-progress", progress("m", 30000, 0, "100.0")},
                          {"model-verification-started", R"("m")"},
                          {"model-verification-completed", R"("m")"},
                          {"model-download-complete", R"("m")"},
                      }));
  EXPECT_TRUE(logs->find("SHA256 verified for model m").empty()) << "no digest is computed";
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);
}

TEST_F(ModelDownloadTest, AModelAlreadyInPlaceIsNotFetched) {
  server.route("/m.bin", murmex::test_support::serve_content("new"));
  add_model("m", "m.bin", std::nullopt);
  write_file(t.models_dir() / "m.bin", "installed");
  write_file(t.models_dir() / "m.bin.partial", "left over");
  ASSERT_TRUE(download_model_command(*manager, "m").ok());
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(t.events->events().empty());
  EXPECT_FALSE(fs::exists(t.models_dir() / "m.bin.partial"));
  EXPECT_TRUE(manager->lookup_model_info("m")->is_downloaded);
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), "installed");
}

// Forwards events to the recording sink and moves the manual clock on after
// each progress event, so every chunk of a transfer is reported; a test can
// wait for the report of a given byte count.
class SteppingSink final : public platform::EventSink {
 public:
  SteppingSink(std::shared_ptr<platform::sim::RecordingEventSink> inner, std::shared_ptr<ManualClock> clock)
      : inner_(std::move(inner)), clock_(std::move(clock)) {}
  Status emit(platform::EventName event, const platform::EventTarget& target, std::string payload) override {
    const bool progress = event == "model-download-progress";
    {
      std::lock_guard lock(mutex_);
      if (progress) last_payload_ = payload;
    }
    changed_.notify_all();
    auto status = inner_->emit(event, target, std::move(payload));
    if (progress) clock_->advance(std::chrono::seconds(1));
    return status;
  }
  bool wait_for_payload(const std::string& fragment) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return last_payload_.find(fragment) != std::string::npos; });
  }

 private:
  std::shared_ptr<platform::sim::RecordingEventSink> inner_;
  std::shared_ptr<ManualClock> clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string last_payload_;
};

TEST_F(ModelDownloadTest, CancellingBetweenChunksKeepsThePartialForLater) {
  auto platform = t.app->platform();
  auto sink = std::make_shared<SteppingSink>(t.events, t.clock);
  platform.events = sink;
  AppHandle stepping(platform, t.clock, t.stores);
  stepping.set_network(network.overrides());
  std::vector<OfferedModel> none;
  auto stepped = *ModelManager::create(stepping, {.offered = &none});
  const std::string content = patterned_bytes(200'000);
  Gate held;
  server.route("/m.bin", murmex::test_support::serve_content(content, {.hold_at = 64'000, .hold_gate = &held,
                                                                       .write_size = 16'000}));
  ModelInfo m;
  m.id = "m";
  m.filename = "m.bin";
  m.source = UrlSource{server.url("/m.bin"), sha256_hex(content)};
  ASSERT_TRUE(models::test_support::insert_model(*stepped, m));
  auto running = std::async(std::launch::async, [&] { return download_model_command(*stepped, "m"); });
  ASSERT_TRUE(sink->wait_for_payload("\"downloaded\":64000,"));
  ASSERT_TRUE(stepped->is_downloading("m"));
  cancel_download_command(*stepped, "m");
  EXPECT_FALSE(stepped->is_downloading("m")) << "the flag drops at once";
  held.open();
  auto done = running.get();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(t.events->named("model-download-failed").empty());
  EXPECT_EQ(t.events->named("model-download-cancelled").size(), 1u);
  EXPECT_TRUE(t.events->named("model-download-complete").empty());
  {
    std::lock_guard lock(stepped->active_downloads()->mutex);
    EXPECT_TRUE(stepped->active_downloads()->tokens.empty());
  }
  EXPECT_EQ(read_file(t.models_dir() / "m.bin.partial"), content.substr(0, 64'000));
  EXPECT_EQ(stepped->lookup_model_info("m")->partial_size, 64'000u) << "the refresh reports the partial file";

  // A later download resumes from what was kept.
  server.route("/m.bin", murmex::test_support::serve_content(content));
  ASSERT_TRUE(stepped->download_model("m").ok());
  EXPECT_EQ(*server.requests().back().header("range"), "bytes=64000-");
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);
}

TEST_F(ModelDownloadTest, CancellingAStalledDownloadFinishes) {
  Gate never;
  server.route("/m.bin", murmex::test_support::serve_content(patterned_bytes(1000), {.hold_after_head = &never}));
  add_model("m", "m.bin", std::nullopt);
  auto running = std::async(std::launch::async, [&] { return manager->download_model("m"); });
  ASSERT_TRUE(never.wait_for_waiters(1));
  manager->cancel_download("m");
  EXPECT_TRUE(running.get().ok());
  EXPECT_FALSE(manager->is_downloading("m"));
}

TEST_F(ModelDownloadTest, AStalledDownloadEndsAfterTheLowSpeedWindow) {
  Gate never;
  server.route("/m.bin", murmex::test_support::serve_content(patterned_bytes(1000), {.hold_after_head = &never}));
  add_model("m", "m.bin", std::nullopt);
  auto running = std::async(std::launch::async, [&] { return download_model_command(*manager, "m"); });
  ASSERT_TRUE(t.events->wait_for("model-download-progress", 1));
  t.clock->advance(std::chrono::seconds(30));
  auto done = running.get();
  ASSERT_FALSE(done.ok());
  EXPECT_THAT(done.error(), HasSubstr("stalled"));
  EXPECT_EQ(t.events->named("model-download-failed").size(), 1u);
}

// A second request for a model being fetched joins that download and is
// told how it ended, failure and its text included.
TEST_F(ModelDownloadTest, ASecondRequestJoinsTheRunningDownloadAndSharesItsOutcome) {
  const std::string content = patterned_bytes(100'000);
  struct Case {
    const char* id;
    std::optional<std::uint64_t> close_after;
    std::string error;  // empty: succeeds
  };
  const std::vector<Case> cases = {
      {"fine", std::nullopt, ""},
      {"dropped", 20'000, "the connection closed after"},
  };
  log::ScopedCapture logs(log::Level::Info);
  for (const auto& c : cases) {
    Gate held;
    server.route(fmt::format("/{}.bin", c.id),
                 murmex::test_support::serve_content(
                     content, {.close_after = c.close_after, .hold_at = 10'000, .hold_gate = &held}));
    add_model(c.id, fmt::format("{}.bin", c.id), std::nullopt);
    const auto requests_before = server.request_count();
    auto first = std::async(std::launch::async, [&] { return manager->download_model(c.id); });
    ASSERT_TRUE(held.wait_for_waiters(1)) << c.id;
    auto second = std::async(std::launch::async, [&] { return manager->download_model(c.id); });
    ASSERT_TRUE(logs->wait_for(fmt::format("Download of model {} already running; waiting for it", c.id), 1)) << c.id;
    held.open();
    auto first_done = first.get();
    auto second_done = second.get();
    EXPECT_EQ(server.request_count(), requests_before + 1) << c.id;
    if (c.error.empty()) {
      EXPECT_TRUE(first_done.ok()) << c.id;
      EXPECT_TRUE(second_done.ok()) << c.id;
      EXPECT_EQ(read_file(t.models_dir() / (std::string(c.id) + ".bin")), content);
    } else {
      ASSERT_FALSE(first_done.ok()) << c.id;
      EXPECT_THAT(first_done.error(), HasSubstr(c.error)) << c.id;
      ASSERT_FALSE(second_done.ok()) << c.id;
      EXPECT_EQ(second_done.error(), first_done.error()) << c.id;
    }
  }
  EXPECT_EQ(t.events->named("model-download-complete").size(), 1u);
}

// A connection that drops before the stated length has arrived keeps what
// came, and the next attempt resumes after it instead of starting over.
TEST_F(ModelDownloadTest, AConnectionThatDropsEarlyKeepsItsBytesForTheNextAttempt) {
  const std::string content = patterned_bytes(100'000);
  server.route("/m.bin", murmex::test_support::serve_content(content, {.close_after = 30'000}));
  add_model("m", "m.bin", sha256_hex(content));
  auto dropped = manager->download_model("m");
  ASSERT_FALSE(dropped.ok());
  EXPECT_THAT(dropped.error(), HasSubstr("the connection closed after"));
  const std::string kept = read_file(t.models_dir() / "m.bin.partial");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept, content.substr(0, kept.size()));

  server.route("/m.bin", murmex::test_support::serve_content(content));
  ASSERT_TRUE(manager->download_model("m").ok());
  EXPECT_EQ(*server.requests().back().header("range"), fmt::format("bytes={}-", kept.size()));
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);
}

// What a server answers to a resumed request is checked before anything is
// appended to the partial file. No digest is set, so a wrong append would be
// installed as the model.
TEST_F(ModelDownloadTest, AnswersToAResumedRequestAreCheckedBeforeTheyAreAppended) {
  const std::string content = patterned_bytes(1000);
  const std::string kept = content.substr(0, 400);
  // A 206 with the given Content-Range and Content-Length, then the rest of the file.
  auto partial_answer = [&](std::string range, std::string length) {
    return [&content, range, length](const HttpRequest&, HttpConnection& connection) {
      connection.send("HTTP/1.1 206 Partial Content\r\nContent-Range: " + range + "\r\nContent-Length: " + length +
                      "\r\nConnection: close\r\n\r\n" + content.substr(400));
    };
  };
  struct Case {
    const char* id;
    murmex::test_support::HttpHandler handler;
    std::string error;  // empty: the whole file is installed
  };
  const std::vector<Case> cases = {
      {"no-length", murmex::test_support::serve_content(content, {.state_length = false}), ""},
      {"wrong-start",
       [&](const HttpRequest& request, HttpConnection& connection) {
         if (request.header("range") == nullptr) return murmex::test_support::serve_content(content)(request, connection);
         connection.send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\nContent-Length: 1000\r\n"
                         "Connection: close\r\n\r\n" + content);
       },
       ""},
      {"wrapping-length", partial_answer("bytes 400-999/1000", "18446744073709551615"), "more than the"},
      {"beyond-the-model", partial_answer("bytes 400-1099511627775/1099511627776", "1099511627376"), "more than the"},
  };
  for (const auto& c : cases) {
    const std::string file = std::string(c.id) + ".bin";
    server.route("/" + file, c.handler);
    add_model(c.id, file, std::nullopt);
    write_file(t.models_dir() / (file + ".partial"), kept);
    const auto first_request = server.request_count();
    auto done = manager->download_model(c.id);
    EXPECT_EQ(*server.requests()[first_request].header("range"), "bytes=400-") << c.id;
    if (c.error.empty()) {
      ASSERT_TRUE(done.ok()) << c.id << ": " << done.error();
      EXPECT_EQ(read_file(t.models_dir() / file), content) << c.id;
    } else {
      ASSERT_FALSE(done.ok()) << c.id;
      EXPECT_THAT(done.error(), HasSubstr(c.error)) << c.id;
      EXPECT_EQ(read_file(t.models_dir() / (file + ".partial")), kept) << c.id;
    }
  }
  // The server that answered from the wrong byte was asked again for the whole file.
  const auto requests = server.requests();
  ASSERT_EQ(std::count_if(requests.begin(), requests.end(), [](const HttpRequest& r) { return r.target == "/wrong-start.bin"; }),
            2);
  EXPECT_EQ(requests[2].target, "/wrong-start.bin");
  EXPECT_EQ(requests[2].header("range"), nullptr);
}

TEST_F(ModelDownloadTest, ArchivesBecomeModelFolders) {
  const std::string archive = TarBuilder()
                                  .folder("model-v1/")
                                  .file("model-v1/encoder.onnx", "enc")
                                  .file("model-v1/tokens.txt", "a b")
                                  .file("README", "loose file")
                                  .gzip_tar();
  server.route("/m.tar.gz", murmex::test_support::serve_content(archive));
  add_model("arch", "m.tar.gz", sha256_hex(archive), true);
  // A stray file at the folder's place, and an older extraction left behind.
  write_file(t.models_dir() / "arch-dir", "stray");
  write_file(t.models_dir() / "arch-dir.extracting" / "old", "x");
  ASSERT_TRUE(download_model_command(*manager, "arch").ok());
  const fs::path dir = t.models_dir() / "arch-dir";
  EXPECT_EQ(read_file(dir / "encoder.onnx"), "enc");
  EXPECT_EQ(read_file(dir / "tokens.txt"), "a b");
  EXPECT_FALSE(fs::exists(dir / "README")) << "only the single folder's content is installed";
  EXPECT_FALSE(fs::exists(t.models_dir() / "arch-dir.extracting"));
  EXPECT_FALSE(fs::exists(t.models_dir() / "arch-dir.partial"));
  std::vector<std::string> names;
  for (const auto& e : t.events->events()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"model-download-progress", "model-download-progress",
                                             "model-verification-started", "model-verification-completed",
                                             "model-extraction-started", "model-extraction-completed",
                                             "model-download-complete"}));
  EXPECT_TRUE(manager->lookup_model_info("arch")->is_downloaded);
  {
    std::lock_guard lock(manager->extracting_models()->mutex);
    EXPECT_TRUE(manager->extracting_models()->ids.empty());
  }

  // Files at the archive's top level, or two top folders, make the whole folder.
  const std::string flat = TarBuilder().file("a.onnx", "a").folder("x/").folder("y/").gzip_tar();
  server.route("/flat.tar.gz", murmex::test_support::serve_content(flat));
  add_model("flat", "flat.tar.gz", std::nullopt, true);
  ASSERT_TRUE(manager->download_model("flat").ok());
  EXPECT_TRUE(fs::exists(t.models_dir() / "flat-dir" / "a.onnx"));
  EXPECT_TRUE(fs::is_directory(t.models_dir() / "flat-dir" / "x"));
}

// Whatever the umask, whatever a partial file left by an earlier release
// allows, and whatever modes an archive gives its members: every file a
// download leaves is the user's alone, and nothing unpacked can run.
TEST_F(ModelDownloadTest, DownloadedAndUnpackedFilesAreTheUsersAlone) {
  murmex::test_support::ScopedUmask usual(022);
  const std::string content = patterned_bytes(50'000);
  server.route("/m.bin", murmex::test_support::serve_content(content));
  add_model("fresh", "m.bin", sha256_hex(content));
  add_model("resumed", "m.bin", sha256_hex(content));
  ASSERT_TRUE(manager->download_model("fresh").ok());
  fs::rename(t.models_dir() / "m.bin", t.models_dir() / "fresh.bin");
  write_file(t.models_dir() / "m.bin.partial", content.substr(0, 20'000));
  fs::permissions(t.models_dir() / "m.bin.partial", fs::perms(0644));
  ASSERT_TRUE(manager->download_model("resumed").ok());
  EXPECT_EQ(*server.requests().back().header("range"), "bytes=20000-");

  const std::string archive = TarBuilder()
                                  .folder("model-v1/", 0777)
                                  .folder("model-v1/sub/", 0755)
                                  .file("model-v1/encoder.onnx", "enc", 04755)
                                  .file("model-v1/sub/tokens.txt", "a b", 0666)
                                  .hardlink("model-v1/sub/same.txt", "model-v1/sub/tokens.txt")
                                  .gzip_tar();
  server.route("/m.tar.gz", murmex::test_support::serve_content(archive));
  add_model("arch", "m.tar.gz", sha256_hex(archive), true);
  ASSERT_TRUE(manager->download_model("arch").ok());

  std::vector<fs::path> folders{t.models_dir()};
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(t.models_dir())) {
    (entry.is_directory() ? folders : files).push_back(entry.path());
  }
  const fs::path dir = t.models_dir() / "arch-dir";
  EXPECT_THAT(files, ::testing::IsSupersetOf({t.models_dir() / "fresh.bin", t.models_dir() / "m.bin",
                                              dir / "encoder.onnx", dir / "sub" / "tokens.txt",
                                              dir / "sub" / "same.txt"}));
  murmex::test_support::expect_users_alone(folders, files);
}

// Broken data, and an archive that would unpack to more than the model can
// be (the record states no size, so the margin alone bounds it), both leave
// nothing behind.
TEST_F(ModelDownloadTest, ABrokenOrOversizedArchiveIsCleanedUp) {
  struct Case {
    const char* id;
    std::string archive;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"bad", "this is not gzip data", "Failed to extract archive: "},
      {"bomb", TarBuilder().file("m/zeros", std::string(kDownloadSizeSlack + 1, '\0')).gzip_tar(),
       fmt::format("Failed to extract archive: the archive unpacks to more than {} bytes", kDownloadSizeSlack)},
  };
  for (const auto& c : cases) {
    t.events->clear();
    const std::string file = std::string(c.id) + ".tar.gz";
    server.route("/" + file, murmex::test_support::serve_content(c.archive));
    add_model(c.id, file, std::nullopt, true);
    auto done = download_model_command(*manager, c.id);
    ASSERT_FALSE(done.ok()) << c.id;
    EXPECT_THAT(done.error(), HasSubstr(c.error)) << c.id;
    auto failed = t.events->named("model-extraction-failed");
    ASSERT_EQ(failed.size(), 1u) << c.id;
    EXPECT_EQ(failed[0].payload_json, fmt::format(R"({{"model_id":"{}","error":{}}})", c.id, quote(done.error())));
    const std::string dir = std::string(c.id) + "-dir";
    EXPECT_FALSE(fs::exists(t.models_dir() / (dir + ".extracting"))) << c.id;
    EXPECT_FALSE(fs::exists(t.models_dir() / (dir + ".partial"))) << c.id;
    EXPECT_FALSE(fs::exists(t.models_dir() / dir)) << c.id;
    std::lock_guard lock(manager->extracting_models()->mutex);
    EXPECT_TRUE(manager->extracting_models()->ids.empty()) << c.id;
  }
}

TEST_F(ModelDownloadTest, AGuardClearsItsTokenEvenWhenTheModelIsGone) {
  {
    std::lock_guard lock(manager->active_downloads()->mutex);
    manager->active_downloads()->tokens.emplace("ghost", CancelToken());
  }
  { DownloadGuard guard("ghost", manager->registry(), manager->active_downloads()); }
  EXPECT_FALSE(has_token("ghost"));
  add_model("m", "m.bin", std::nullopt);
  set_downloading(*manager->registry(), "m");
  {
    DownloadGuard guard("m", manager->registry(), manager->active_downloads());
    guard.complete();
  }
  EXPECT_TRUE(manager->is_downloading("m")) << "a completed guard leaves the flags to the task";
}

TEST(ModelDownloadTls, DownloadsOverHttpsWithTheTestAuthority) {
  ModelTestApp t;
  murmex::test_support::TestCertificateAuthority ca;
  murmex::test_support::NetworkOverrides network = t.network_overrides();
  network.trust(ca.write_certificate(t.scratch.path()));
  TestHttpServer server(ca.issue());
  const std::string content = patterned_bytes(5000);
  server.route("/m.bin", murmex::test_support::serve_content(content));
  std::vector<OfferedModel> none;
  auto manager = *ModelManager::create(*t.app, {.offered = &none});
  ModelInfo m;
  m.id = "m";
  m.filename = "m.bin";
  m.source = UrlSource{server.url("/m.bin"), sha256_hex(content)};
  ASSERT_TRUE(models::test_support::insert_model(*manager, m));
  ASSERT_TRUE(manager->download_model("m").ok());
  EXPECT_EQ(read_file(t.models_dir() / "m.bin"), content);

  TestHttpServer impostor(murmex::test_support::TestCertificateAuthority().issue());
  impostor.route("/m.bin", murmex::test_support::serve_content(content));
  m.id = "other";
  m.filename = "other.bin";
  m.source = UrlSource{impostor.url("/m.bin"), std::nullopt};
  ASSERT_TRUE(models::test_support::insert_model(*manager, m));
  EXPECT_FALSE(manager->download_model("other").ok());
  EXPECT_EQ(impostor.request_count(), 0u);
}

}  // namespace
}  // namespace murmex::models
