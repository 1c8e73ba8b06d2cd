// A download killed with SIGKILL half-way, then run again by a new process:
// it resumes from the partial file, the result verifies, and nothing
// half-written is ever taken for a finished model.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "common/testing/http_test_server.h"
#include "common/testing/test_files.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_platform.h"
#include "platform/testing/child_process.h"
#include "models/testing/registry_entry.h"
#include "common/utf8_path.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = 3 * 1024 * 1024;
constexpr std::uint64_t kHoldAt = 2 * 1024 * 1024;

std::string content() { return murmex::test_support::patterned_bytes(kSize); }

// Prints the byte count of every progress report on standard output, and
// moves the clock on so that every chunk is reported.
class PrintingSink final : public platform::EventSink {
 public:
  explicit PrintingSink(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
  Status emit(platform::EventName event, const platform::EventTarget&, std::string payload) override {
    if (event == "model-download-progress") {
      const auto at = payload.find("\"downloaded\":") + 13;
      std::printf("%llu\n", std::strtoull(payload.c_str() + at, nullptr, 10));
      std::fflush(stdout);
      clock_->advance(std::chrono::seconds(1));
    }
    return {};
  }

 private:
  std::shared_ptr<ManualClock> clock_;
};

// A manager over `data_root`; the child's reports its progress on standard output.
struct Harness {
  Harness(const fs::path& data_root, bool printing) : desktop(std::make_shared<platform::sim::SimDesktop>()) {
    desktop->set_data_root(data_root);
    desktop->set_env_var("HF_HOME", (data_root / "hf").string());
    auto platform = platform::sim::make_platform(desktop);
    if (printing) {
      platform.events = std::make_shared<PrintingSink>(clock);
    } else {
      platform.events = std::make_shared<platform::sim::RecordingEventSink>();
    }
    app = std::make_unique<AppHandle>(platform, clock, std::make_shared<StoreRegistry>(clock));
    manager = *ModelManager::create(*app, {.offered = &none});
  }
  void add_model(const std::string& url) {
    ModelInfo m;
    m.id = "crash-test";
    m.filename = "crash.bin";
    m.source = UrlSource{url, sha256_hex(content())};
    ASSERT_TRUE(models::test_support::insert_model(*manager, m));
  }
  std::shared_ptr<platform::sim::SimDesktop> desktop;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<AppHandle> app;
  std::vector<OfferedModel> none;
  std::shared_ptr<ModelManager> manager;
};

// Runs in the child process only.
TEST(DownloadCrashChild, Download) {
  const char* dir = std::getenv("MURMEX_DOWNLOAD_CHILD_DIR");
  const char* url = std::getenv("MURMEX_DOWNLOAD_CHILD_URL");
  if (dir == nullptr || url == nullptr) GTEST_SKIP() << "run by DownloadCrash.ResumesAfterSigkill";
  Harness harness(dir, true);
  harness.app->set_network({.loopback_http = true});
  harness.add_model(url);
  (void)harness.manager->download_model("crash-test");  // killed before it ends
}

TEST(DownloadCrash, ResumesAfterSigkill) {
  murmex::test_support::ScratchDir scratch("murmex-crash");
  murmex::test_support::TestHttpServer server;
  murmex::test_support::Gate held;
  const std::string data = content();
  server.route("/crash.bin", murmex::test_support::serve_content(data, {.hold_at = kHoldAt, .hold_gate = &held,
                                                                        .write_size = 64 * 1024}));

  auto child = murmex::test_support::ChildTest::start(utf8_path(murmex::test_support::this_test_program()),
                                                      "DownloadCrashChild.Download",
                                                      {"MURMEX_DOWNLOAD_CHILD_DIR=" + scratch.path().string(),
                                                       "MURMEX_DOWNLOAD_CHILD_URL=" + server.url("/crash.bin")});
  ASSERT_TRUE(child) << child.error();

  // Kill the child once it reports a megabyte written, wherever it is then.
  std::string line;
  std::uint64_t reported = 0;
  while (reported < 1024 * 1024 && child->read_line(line)) {
    if (line[0] >= '0' && line[0] <= '9') reported = std::strtoull(line.c_str(), nullptr, 10);
  }
  const int exit_code = child->kill_and_wait();
  held.open();
  ASSERT_GE(reported, 1024u * 1024u) << "the child stopped before it wrote a megabyte";
  ASSERT_EQ(exit_code, -1) << "the child ended by itself before it was killed";

  // The new process finds only the partial file, a prefix of the model.
  Harness restarted(scratch.path(), false);
  restarted.app->set_network({.loopback_http = true});
  restarted.add_model(server.url("/crash.bin"));
  const fs::path models = scratch.path() / "com.murmex.app" / "models";
  ASSERT_FALSE(fs::exists(models / "crash.bin"));
  const auto kept = fs::file_size(models / "crash.bin.partial");
  EXPECT_GE(kept, reported);
  EXPECT_LE(kept, kHoldAt);
  EXPECT_EQ(test_support::read_file(models / "crash.bin.partial"), data.substr(0, kept));
  restarted.manager->refresh_download_state();
  auto before = *restarted.manager->lookup_model_info("crash-test");
  EXPECT_FALSE(before.is_downloaded);
  EXPECT_EQ(before.partial_size, kept);

  const auto requests_before = server.request_count();
  auto resumed = restarted.manager->download_model("crash-test");
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  ASSERT_EQ(server.request_count(), requests_before + 1);
  EXPECT_EQ(*server.requests().back().header("range"), fmt::format("bytes={}-", kept));
  EXPECT_EQ(test_support::read_file(models / "crash.bin"), data);
  EXPECT_FALSE(fs::exists(models / "crash.bin.partial"));
  EXPECT_TRUE(restarted.manager->lookup_model_info("crash-test")->is_downloaded);
}

}  // namespace
}  // namespace murmex::models
