// The default model's first-run download and its status, against the
// loopback server with a record of small files.
#include "models/default_model.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/ascii.h"
#include "common/json_record.h"
#include "common/sha256.h"
#include "common/testing/http_test_server.h"
#include "common/testing/network_overrides.h"
#include "common/testing/private_files.h"
#include "models/hub_client.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "settings/settings_service.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::ContentOptions;
using murmex::test_support::Gate;
using murmex::test_support::TestHttpServer;
using test_support::ModelTestApp;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;

const std::string kModel = murmex::test_support::patterned_bytes(50'000);
const std::string kLicense = "Licence text of the model.";
const std::string kNotice = "Notice.";

BundledModelSpec test_spec() {
  BundledModelSpec spec = bundled_model_spec();
  spec.size_bytes = kModel.size();
  spec.sha256 = sha256_hex(kModel);
  spec.extra_files = {{"LICENSE", "m.LICENSE.txt", kLicense.size(), sha256_hex(kLicense)},
                      {"NOTICE", "m.NOTICE.txt", kNotice.size(), sha256_hex(kNotice)}};
  return spec;
}

class DefaultModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network.set_base_address(std::string(kDefaultServerAddressName), server.url("/files/" + spec.filename));
    server.route("/files/" + spec.filename, murmex::test_support::serve_content(kModel));
    server.route("/files/m.LICENSE.txt", murmex::test_support::serve_content(kLicense));
    server.route("/files/m.NOTICE.txt", murmex::test_support::serve_content(kNotice));
    manager = *ModelManager::create(*t.app, {.default_spec = &spec});
  }
  fs::path dir() const { return t.models_dir() / "default"; }
  fs::path partial() const { return dir() / spec.partial_name(); }
  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    for (const auto& e : t.events->named("default-model-progress")) out.push_back(e.payload_json);
    return out;
  }
  std::size_t model_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target == "/files/" + spec.filename;
    return n;
  }

  ModelTestApp t;
  murmex::test_support::NetworkOverrides network = t.network_overrides();
  TestHttpServer server;
  BundledModelSpec spec = test_spec();
  std::shared_ptr<ModelManager> manager;
};

TEST_F(DefaultModelDownloadTest, FetchesVerifiesInstallsAndSelects) {
  auto done = download_default_model(*manager);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(*done);
  EXPECT_EQ(read_file(dir() / spec.filename), kModel);
  EXPECT_EQ(read_file(dir() / spec.marker_name()), spec.sha256);
  EXPECT_EQ(read_file(dir() / "m.LICENSE.txt"), kLicense);
  EXPECT_EQ(read_file(dir() / "m.NOTICE.txt"), kNotice);
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_EQ(progress(), (std::vector<std::string>{R"({"downloaded":0,"total":50000})",
                                                  R"({"downloaded":50000,"total":50000})"}));
  const std::string id = spec.model_id();
  EXPECT_EQ(manager->default_model_path(id), dir() / spec.filename);
  auto entry = *manager->lookup_model_info(id);
  EXPECT_TRUE(entry.is_bundled);
  EXPECT_TRUE(entry.is_downloaded);
  EXPECT_EQ(settings::get_settings(*t.app).selected_model, id);
  EXPECT_EQ(t.events->named("models-updated").size(), 1u);
  EXPECT_FALSE(default_model_downloading().load());
  EXPECT_EQ(server.requests()[0].target, "/files/m.LICENSE.txt");

  // Already installed: no network at all, and the registration runs again.
  const auto before = server.request_count();
  ASSERT_TRUE(*download_default_model(*manager));
  EXPECT_EQ(server.request_count(), before);
  EXPECT_EQ(t.events->named("models-updated").size(), 2u);
}

TEST_F(DefaultModelDownloadTest, PartialFilesOfEverySize) {
  struct Case {
    const char* name;
    std::string partial;
    ContentOptions options;
    const char* range;  // the model request's Range header, or none
    std::size_t model_requests;
  };
  const std::vector<Case> cases = {
      {"complete already", kModel, {}, nullptr, 0},
      {"longer than the file", kModel + "x", {}, nullptr, 1},
      {"resumed with 206", kModel.substr(0, 20'000), {}, "bytes=20000-", 1},
      {"answered in full", "wrong start", {.honour_range = false}, "bytes=11-", 1},
  };
  murmex::test_support::ScopedUmask usual(022);
  for (const auto& c : cases) {
    fs::remove_all(dir());
    write_file(partial(), c.partial);
    fs::permissions(partial(), fs::perms(0644));  // left open by an earlier release
    server.route("/files/" + spec.filename, murmex::test_support::serve_content(kModel, c.options));
    const auto before = model_requests();
    t.events->clear();
    auto done = download_default_model(*manager);
    ASSERT_TRUE(done.ok()) << c.name << ": " << done.error();
    EXPECT_EQ(read_file(dir() / spec.filename), kModel) << c.name;
    EXPECT_EQ(model_requests() - before, c.model_requests) << c.name;
    if (c.model_requests > 0) {
      const auto last = server.requests().back();
      const auto* range = last.header("range");
      EXPECT_EQ(range == nullptr ? std::string("none") : *range, c.range ? c.range : "none") << c.name;
      EXPECT_EQ(murmex::test_support::permission_bits(dir() / spec.filename), "0600") << c.name;
    } else {
      EXPECT_EQ(progress(), std::vector<std::string>{R"({"downloaded":50000,"total":50000})"}) << c.name;
    }
    fs::remove(dir() / spec.filename);
  }
}

TEST_F(DefaultModelDownloadTest, FailuresAndWhatTheyLeave) {
  struct Case {
    const char* name;
    std::string partial;  // empty: none
    murmex::test_support::HttpHandler model;
    std::string error;
    bool partial_left;
  };
  const std::vector<Case> cases = {
      {"refused resume", "12345", murmex::test_support::answer(416, "Range Not Satisfiable"),
       "The server couldn't resume the download. Retry to start it again.", false},
      {"not found", "", murmex::test_support::answer(404, "Not Found", "no"), "The download server answered HTTP 404",
       false},
      // A resumed request answered from another byte than the partial file's
      // end, or with no readable range: appending would corrupt the file.
      {"resumed from the wrong byte", kModel.substr(0, 20'000),
       murmex::test_support::answer(206, "Partial Content", kModel.substr(10'000),
                                    {{"Content-Range", "bytes 10000-49999/50000"}}),
       "The server sent a part of the model that was not asked for. Retry to start the download again.", false},
      {"partial answer without its range", kModel.substr(0, 20'000),
       murmex::test_support::answer(206, "Partial Content", kModel.substr(20'000)),
       "The server sent a part of the model that was not asked for.", false},
      {"a part not asked for", "",
       murmex::test_support::answer(206, "Partial Content", kModel.substr(100),
                                    {{"Content-Range", "bytes 100-49999/50000"}}),
       "The server sent a part of the model that was not asked for.", false},
      {"one byte too many", "", murmex::test_support::serve_content(kModel + "!"),
       "The server sent more data than expected. Retry to start again.", false},
      {"right size, wrong bytes", "", murmex::test_support::serve_content(std::string(kModel.size(), 'x')),
       "The downloaded file failed its integrity check and was deleted. Retry to download it again.", false},
      {"ends short", "", murmex::test_support::serve_content(kModel.substr(0, 100)),
       "The download stopped early (100 of 50000 bytes). Retry to continue where it stopped.", true},
      {"closed mid-way", "",
       murmex::test_support::serve_content(kModel, {.wrong_length = 50'000, .close_after = 3000}),
       "The download stopped early (3000 of 50000 bytes). Retry to continue where it stopped.", true},
      {"broken chunks", "", murmex::test_support::serve_content(kModel, {.chunked = true, .close_after = 3000}),
       "The download was interrupted (", true},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    if (!c.partial.empty()) write_file(partial(), c.partial);
    server.route("/files/" + spec.filename, c.model);
    auto done = download_default_model(*manager);
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_THAT(done.error(), HasSubstr(c.error)) << c.name;
    EXPECT_EQ(fs::exists(partial()), c.partial_left) << c.name;
    EXPECT_FALSE(fs::exists(dir() / spec.marker_name())) << c.name;
    EXPECT_FALSE(default_model_downloading().load()) << c.name;
  }
  EXPECT_TRUE(t.events->named("models-updated").empty()) << "no failure changes the registry";
  EXPECT_FALSE(manager->default_model_path(spec.model_id()).has_value());

  std::string gone;
  {
    TestHttpServer closed;
    gone = closed.url("/files/" + spec.filename);
  }
  network.set_base_address(std::string(kDefaultServerAddressName), gone);
  fs::remove_all(dir());
  write_file(dir() / "m.LICENSE.txt", kLicense);
  write_file(dir() / "m.NOTICE.txt", kNotice);
  auto unreachable = download_default_model(*manager);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_THAT(unreachable.error(), HasSubstr("Couldn't reach the download server: "));
}

TEST_F(DefaultModelDownloadTest, ExtraFiles) {
  // A correct file on disk is kept; one of the right size but other bytes is fetched again.
  write_file(dir() / "m.LICENSE.txt", kLicense);
  write_file(dir() / "m.NOTICE.txt", std::string(kNotice.size(), '?'));
  ASSERT_TRUE(download_default_model(*manager).ok());
  std::vector<std::string> targets;
  for (const auto& r : server.requests()) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/files/m.NOTICE.txt", "/files/" + spec.filename}));
  EXPECT_EQ(read_file(dir() / "m.NOTICE.txt"), kNotice);

  struct Case {
    const char* name;
    murmex::test_support::HttpHandler notice;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"wrong bytes", murmex::test_support::serve_content("Nothing"),
       "The model's NOTICE failed its integrity check. Retry to download it again."},
      {"far too long", murmex::test_support::serve_content(std::string(1'000'000, 'n')),
       "The model's NOTICE failed its integrity check. Retry to download it again."},
      {"server error", murmex::test_support::answer(503, "Service Unavailable"),
       "Couldn't download the model's NOTICE: HTTP status 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    server.route("/files/m.NOTICE.txt", c.notice);
    auto done = download_default_model(*manager);
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_THAT(done.error(), HasSubstr(c.error)) << c.name;
    EXPECT_FALSE(fs::exists(dir() / "m.NOTICE.txt")) << c.name;
    EXPECT_TRUE(fs::exists(dir() / "m.LICENSE.txt")) << c.name << ": earlier extra files stay";
  }
}

TEST_F(DefaultModelDownloadTest, OneRunAtATime) {
  Gate held;
  server.route("/files/" + spec.filename, murmex::test_support::serve_content(kModel, {.hold_after_head = &held}));
  auto first = std::async(std::launch::async, [&] { return download_default_model(*manager); });
  ASSERT_TRUE(held.wait_for_waiters(1));
  EXPECT_TRUE(default_model_downloading().load());
  auto second = download_default_model(*manager);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  EXPECT_TRUE(get_default_model_status(*t.app, spec).downloading);
  // cancel_download does not reach this download.
  manager->cancel_download(spec.model_id());
  held.open();
  ASSERT_TRUE(first.get().ok());
  EXPECT_FALSE(default_model_downloading().load());
  EXPECT_EQ(read_file(dir() / spec.filename), kModel);
}

TEST(DefaultModelUrls, AddressesAndHosts) {
  http::NetworkOverrides network;
  const std::string revision(40, 'a');
  network.addresses[std::string(kDefaultServerAddressName)] = "  https://cdn.example/models/v1/m.gguf \n";
  EXPECT_EQ(default_model_url(network, "brisko-computer/x-gguf", revision, "LICENSE", "x.LICENSE.txt"),
            "https://cdn.example/models/v1/x.LICENSE.txt");
  network.addresses[std::string(kDefaultServerAddressName)] = "no-slash";
  EXPECT_EQ(default_model_url(network, "r", revision, "f", "server-name"), "server-name");
  network.addresses[std::string(kDefaultServerAddressName)] = " ";
  network.addresses[std::string(kHubAddressName)] = "https://hub.example";
  EXPECT_EQ(default_model_url(network, "brisko-computer/x-gguf", revision, "x-Q8_0.gguf", "ignored"),
            "https://hub.example/brisko-computer/x-gguf/resolve/" + revision + "/x-Q8_0.gguf");
  EXPECT_EQ(default_model_url(network, "brisko-computer/x-gguf", revision, "LICENSE", "x.LICENSE.txt"),
            "https://hub.example/brisko-computer/x-gguf/resolve/" + revision + "/LICENSE");

  for (const auto& [address, host] : std::vector<std::pair<std::string, std::string>>{
           {"https://models.example/a/b", "models.example"},
           {"https://models.example", "models.example"},
           {"https://Models.EXAMPLE:443/x", "models.example"},
           {"http://127.0.0.1:8080/files/m.gguf", "127.0.0.1:8080"},
           {"https://user:secret@models.example/a", "models.example"},
           {"https://models.example\\evil.example/a", "models.example"},
           {"models.example/a", "models.example/a"},
       }) {
    EXPECT_EQ(url_host(address), host) << address;
  }
}

TEST(DefaultModelChecks, ExtraFilesAndProgressThrottle) {
  ExtraFile extra{"NOTICE", "n.txt", 3, sha256_hex("abc")};
  EXPECT_TRUE(extra_file_matches(extra, "abc"));
  extra.sha256 = ascii::to_upper(extra.sha256);
  EXPECT_TRUE(extra_file_matches(extra, "abc")) << "digests compare without regard to case";
  EXPECT_FALSE(extra_file_matches(extra, "abd"));
  EXPECT_FALSE(extra_file_matches(extra, "abcd"));

  ModelTestApp t;
  Clock::TimePoint last = t.clock->now() - std::chrono::seconds(1);
  emit_default_model_progress(last, *t.app, 0, 100);
  t.clock->advance(std::chrono::milliseconds(249));
  emit_default_model_progress(last, *t.app, 10, 100);
  t.clock->advance(std::chrono::milliseconds(1));
  emit_default_model_progress(last, *t.app, 20, 100);
  emit_default_model_progress(last, *t.app, 100, 100);
  std::vector<std::string> seen;
  for (const auto& e : t.events->named("default-model-progress")) seen.push_back(e.payload_json);
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"downloaded":0,"total":100})", R"({"downloaded":20,"total":100})",
                                            R"({"downloaded":100,"total":100})"}));
}

TEST(DefaultModelChecks, VerifyAndInstall) {
  ModelTestApp t;
  const auto spec = test_spec();
  const fs::path dir = t.scratch / "d";
  auto missing = verify_and_install_default_model(dir, spec);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr("Couldn't read the download: "));
  write_file(dir / spec.partial_name(), kModel);
  auto installed = verify_and_install_default_model(dir, spec);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(*installed, dir / spec.filename);
  EXPECT_EQ(read_file(dir / spec.marker_name()), spec.sha256);
}

TEST(DefaultModelStatus, ReportsTheDiskAndTheServer) {
  ModelTestApp t;
  murmex::test_support::NetworkOverrides network = t.network_overrides();
  network.set_base_address(std::string(kDefaultServerAddressName), "https://models.example/default/m.gguf");
  auto spec = test_spec();
  DefaultModelStatus status = get_default_model_status(*t.app, spec);
  EXPECT_EQ(json::to_text<DefaultModelStatus>(status),
            R"({"installed":false,"shipped":false,"downloading":false,"downloaded_bytes":0,"total_bytes":50000,)"
            R"("source_host":"models.example"})");
  const fs::path dir = t.models_dir() / "default";
  write_file(dir / spec.partial_name(), std::string(100, 'p'));
  write_file(dir / spec.filename, kModel);  // complete, but without its marker
  status = get_default_model_status(*t.app, spec);
  EXPECT_FALSE(status.installed);
  EXPECT_EQ(status.downloaded_bytes, 100u);
  write_file(t.resources_dir() / "resources" / "models" / spec.filename, kModel);
  status = get_default_model_status(*t.app, spec);
  EXPECT_TRUE(status.shipped);
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.downloaded_bytes, 100u) << "the partial file counts even beside a shipped copy";

  AppHandle no_data(platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>()));
  no_data.set_network(network.overrides());
  status = get_default_model_status(no_data, spec);
  EXPECT_EQ(status.downloaded_bytes, 0u);
  EXPECT_EQ(status.installed, status.shipped);
  EXPECT_EQ(status.source_host, "models.example");
  EXPECT_EQ(get_default_model_status(no_data, bundled_model_spec()).total_bytes, 731357568u);
}

}  // namespace
}  // namespace murmex::models
