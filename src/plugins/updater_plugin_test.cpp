// The updater against a loopback update server, with a key pair of the
// test's own: which manifests offer an update, the download's progress on the
// page's channel, and that only a package whose signature holds ever reaches
// the installer.
#include "plugins/updater_plugin.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/testing/http_test_server.h"
#include "common/testing/network_overrides.h"
#include "plugins/testing/minisign_signer.h"
#include "plugins/testing/plugin_pages.h"
#include "settings/app_settings.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;
using test_support::MinisignSigner;
using test_support::PluginPages;
using ::testing::HasSubstr;

namespace ts = murmex::test_support;

const std::string kPackage(70'000, 'p');
constexpr std::string_view kSetupName = "Murmex-99.0.0-setup.exe";
const std::string kPackagePath = "/download/" + std::string(kSetupName);

std::string config_with_key(std::string_view pubkey) {
  return json{{"endpoints", {"https://releases.example/updates/murmex/latest.json"}},
              {"pubkey", pubkey},
              {"windows", {{"installMode", "passive"}}}}
      .dump();
}

class Updater : public ::testing::Test {
 protected:
  Updater() : network_([this](const http::NetworkOverrides& o) { p.app->set_network(o); }) {
    network_.set_base_address(std::string(kUpdaterAddressName), server.url("/latest.json"));
    server.route(std::string(kPackagePath), ts::serve_content(kPackage, {.write_size = 16'384}));
  }

  // The manifest the server answers with: one package for the simulated
  // installer's target.
  json manifest(std::string version, std::string signature, std::string_view path = kPackagePath) const {
    return {{"version", version},
            {"notes", "Faster start-up."},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"brand", "murmex"},
            {"platforms", {{"windows-x86_64", {{"url", server.url(path)}, {"signature", signature}}}}}};
  }
  // The package's signature as the minisign tool makes it for the setup file.
  std::string signed_setup(bool prehashed = true) const {
    return signer.sign(kPackage, prehashed, test_support::minisign_comment(kSetupName, prehashed));
  }
  void serve_manifest(const json& body) { server.route("/latest.json", ts::answer(200, "OK", body.dump())); }

  // Checks and answers the update's resource number.
  std::uint64_t offered() {
    auto reply = p.call("plugin:updater|check", R"({"timeout": 30000})");
    EXPECT_TRUE(reply.ok) << reply.text;
    auto update = json::parse(reply.text);
    EXPECT_TRUE(update.is_object()) << reply.text;
    return update.is_object() ? update["rid"].get<std::uint64_t>() : 0;
  }

  // The messages of the page's channel in order, checked to be numbered from
  // 0 and closed by the end marker.
  std::vector<json> progress(std::uint64_t channel) const {
    std::vector<json> out;
    bool ended = false;
    for (const auto& text : p.relay->channel_messages("main", channel)) {
      const json frame = json::parse(text);
      EXPECT_FALSE(ended) << "a message after the channel's end: " << text;
      EXPECT_EQ(frame.value("index", -1), static_cast<int>(out.size())) << text;
      if (frame.value("end", false)) ended = true;
      else out.push_back(frame.at("message"));
    }
    EXPECT_TRUE(ended) << "the channel was never ended";
    return out;
  }

  MinisignSigner signer;
  ts::TestHttpServer server;
  PluginPages p{config_with_key(signer.public_key_file())};

 private:
  ts::NetworkOverrides network_;
};

TEST_F(Updater, ANewerVersionIsOfferedWithTheManifestAsReceived) {
  const json served = manifest("v99.0.0", signed_setup());
  serve_manifest(served);
  auto reply = p.call("plugin:updater|check", R"({"timeout": 30000, "headers": [["X-Channel", "stable"]]})");
  ASSERT_TRUE(reply.ok) << reply.text;
  auto update = json::parse(reply.text);
  EXPECT_EQ(update["currentVersion"], settings::program_version());
  EXPECT_EQ(update["version"], "99.0.0");
  EXPECT_EQ(update["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(update["body"], "Faster start-up.");
  EXPECT_EQ(update["rawJson"], served);
  EXPECT_TRUE(update["rid"].is_number_unsigned());
  ASSERT_EQ(server.request_count(), 1u);
  ASSERT_NE(server.requests()[0].header("x-channel"), nullptr);
  EXPECT_EQ(*server.requests()[0].header("x-channel"), "stable");
}

TEST_F(Updater, OnlyAStrictlyNewerVersionIsAnUpdate) {
  const std::string current = settings::program_version();
  const std::pair<std::string, bool> versions[] = {
      {current, false},
      {"v" + current, false},
      {current + "-rc.1", false},  // a pre-release comes before its release
      {current + "+build.7", false},
      {"0.0.1", false},
      {"99.0.0-beta.1", true},
      {"99.0.0", true},
  };
  for (const auto& [version, newer] : versions) {
    serve_manifest(manifest(version, signed_setup()));
    auto reply = p.call("plugin:updater|check", "{}");
    ASSERT_TRUE(reply.ok) << version << ": " << reply.text;
    EXPECT_EQ(reply.text != "null", newer) << version;
  }
  server.route("/latest.json", ts::answer(204, "No Content"));
  EXPECT_EQ(p.call("plugin:updater|check", "{}").text, "null");
}

TEST_F(Updater, ManifestsThatCannotBeReadAreErrors) {
  json no_platform = manifest("99.0.0", "sig");
  no_platform["platforms"] = {{"linux-x86_64", no_platform["platforms"]["windows-x86_64"]}};
  json no_signature = manifest("99.0.0", "sig");
  no_signature["platforms"]["windows-x86_64"].erase("signature");
  const std::pair<std::string, std::string> cases[] = {
      {"<html>", "the update manifest cannot be read: "},
      {"[1, 2]", "the update manifest is not a JSON object"},
      {R"({"notes": "x"})", "the update manifest has no version"},
      {manifest("ninety", "sig").dump(), "the update manifest's version `ninety` is not a version"},
      {no_platform.dump(), "the update manifest has no package for windows-x86_64"},
      {no_signature.dump(), "the update manifest's package for windows-x86_64 has no signature"},
  };
  for (const auto& [body, error] : cases) {
    server.route("/latest.json", ts::answer(200, "OK", body));
    auto reply = p.call("plugin:updater|check", "{}");
    EXPECT_FALSE(reply.ok) << body;
    EXPECT_THAT(reply.text, HasSubstr(error)) << body;
  }
  // The package's address names the file it is saved and signed as.
  const std::pair<std::string, std::string> addresses[] = {
      {"setup.exe", "has an address that is not a URL"},
      {"https://releases.example/download/", "has an address without a plain file name"},
      {"https://releases.example/download/..%2FMurmex-99.0.0-setup.exe", "has an address without a plain file name"},
      {"https://releases.example/download/a%5CMurmex-99.0.0-setup.exe", "has an address without a plain file name"},
  };
  for (const auto& [address, error] : addresses) {
    json served = manifest("99.0.0", "sig");
    served["platforms"]["windows-x86_64"]["url"] = address;
    serve_manifest(served);
    auto reply = p.call("plugin:updater|check", "{}");
    EXPECT_FALSE(reply.ok) << address;
    EXPECT_THAT(reply.text, HasSubstr("the update manifest's package for windows-x86_64 " + error)) << address;
  }
  server.route("/latest.json", ts::answer(503, "Service Unavailable"));
  EXPECT_EQ(p.call("plugin:updater|check", "{}"), bridge::ReplyBody::failure("the update server answered 503 Service Unavailable"));
}

// Deep nesting once took the program down with its stack, whether the whole
// manifest or only a member the updater never reads.
TEST_F(Updater, ADeeplyNestedManifestIsAnErrorNotACrash) {
  for (std::size_t depth : {20'000u, 100'000u}) {
    std::string nested_notes;
    for (std::size_t i = 0; i < depth; ++i) nested_notes += R"({"n":)";
    nested_notes += "0" + std::string(depth, '}');
    std::string valid = manifest("99.0.0", signed_setup()).dump();
    const std::string notes = R"("Faster start-up.")";
    valid.replace(valid.find(notes), notes.size(), nested_notes);
    for (const std::string& body : {std::string(depth, '[') + std::string(depth, ']'), valid}) {
      server.route("/latest.json", ts::answer(200, "OK", body));
      EXPECT_EQ(p.call("plugin:updater|check", "{}"),
                bridge::ReplyBody::failure("the update manifest cannot be read: containers nested deeper than 128 levels"))
          << depth << " levels, " << body.substr(0, 40);
    }
  }
  // The same manifest with flat notes is an update.
  serve_manifest(manifest("99.0.0", signed_setup()));
  EXPECT_TRUE(offered() > 0);
}

// A signature vouches for its trusted comment; the comment must name the file
// offered and, where it names one, the version offered. A package signed once
// cannot be offered again under another name or version, and nothing not newer
// than the running version is offered at all.
TEST_F(Updater, APackageIsInstalledOnlyAsTheFileAndVersionItWasSignedAs) {
  const std::string current = settings::program_version();
  constexpr std::string_view kNoOffer = "no offer";
  struct Case {
    std::string name, version, path, comment;
    std::string_view outcome;  // empty: installed
    std::string installed_as = std::string(kSetupName);
  };
  const Case cases[] = {
      {"the minisign tool's own comment", "99.0.0", kPackagePath, test_support::minisign_comment(kSetupName), ""},
      {"legacy comment without hashed", "99.0.0", kPackagePath, test_support::minisign_comment(kSetupName, false), ""},
      {"file and version named", "v99.0.0", kPackagePath, "timestamp:1	file:Murmex-99.0.0-setup.exe	version:99.0.0", ""},
      {"a percent-encoded address", "99.0.0", "/download/Murmex%2099.0.0-setup.exe",
       test_support::minisign_comment("Murmex 99.0.0-setup.exe"), "", "Murmex 99.0.0-setup.exe"},
      {"an old package under a new name", "99.0.0", kPackagePath, test_support::minisign_comment("Murmex-0.9.0-setup.exe"),
       "it was signed as the file `Murmex-0.9.0-setup.exe`, not as the offered `Murmex-99.0.0-setup.exe`"},
      {"the name left percent-encoded", "99.0.0", "/download/Murmex%2099.0.0-setup.exe",
       test_support::minisign_comment("Murmex%2099.0.0-setup.exe"),
       "it was signed as the file `Murmex%2099.0.0-setup.exe`, not as the offered `Murmex 99.0.0-setup.exe`"},
      {"another version", "99.0.0", kPackagePath, "timestamp:1	file:Murmex-99.0.0-setup.exe	version:0.9.0",
       "it was signed as version 0.9.0, not as the offered version 99.0.0"},
      {"no file field", "99.0.0", kPackagePath, "timestamp:1700000000	hashed", "its signature's trusted comment names no file"},
      {"a comment of the signer's own", "99.0.0", kPackagePath, "version:99.0.0",
       "its signature's trusted comment names no file"},
      {"two files", "99.0.0", kPackagePath, "file:Murmex-99.0.0-setup.exe	file:Murmex-0.9.0-setup.exe",
       "its signature's trusted comment names more than one file"},
      {"two versions", "99.0.0", kPackagePath, "file:Murmex-99.0.0-setup.exe	version:99.0.0	version:0.9.0",
       "its signature's trusted comment names more than one version"},
      {"the running version", current, kPackagePath, "timestamp:1	file:Murmex-99.0.0-setup.exe	version:" + current,
       kNoOffer},
      {"an older version", "0.0.1", kPackagePath, "timestamp:1	file:Murmex-99.0.0-setup.exe	version:0.0.1", kNoOffer},
  };
  std::size_t installs = 0;
  for (const auto& c : cases) {
    server.route(c.path, ts::serve_content(kPackage));
    serve_manifest(manifest(c.version, signer.sign(kPackage, true, c.comment), c.path));
    auto checked = p.call("plugin:updater|check", "{}");
    ASSERT_TRUE(checked.ok) << c.name << ": " << checked.text;
    if (c.outcome == kNoOffer) {
      EXPECT_EQ(checked.text, "null") << c.name;
      continue;
    }
    const std::string rid = json::parse(checked.text).at("rid").dump();
    auto reply = p.call("plugin:updater|download_and_install", R"({"rid": )" + rid + R"(, "onEvent": 5})");
    if (c.outcome.empty()) {
      ASSERT_TRUE(reply.ok) << c.name << ": " << reply.text;
      const auto installed = p.installer->installed();
      ASSERT_EQ(installed.size(), ++installs) << c.name;
      EXPECT_EQ(installed.back().file_name, c.installed_as) << c.name;
      EXPECT_EQ(installed.back().version, "99.0.0") << c.name;
      continue;
    }
    EXPECT_EQ(reply, bridge::ReplyBody::failure("the update package was refused: " + std::string(c.outcome))) << c.name;
    EXPECT_THAT(p.call("plugin:updater|install", R"({"rid": )" + rid + "}").text,
                HasSubstr("has not been downloaded and verified"))
        << c.name;
    EXPECT_EQ(p.installer->installed().size(), installs) << c.name;
  }
  EXPECT_EQ(installs, 4u);
}

TEST_F(Updater, TheCheckEndsAtThePagesTimeOut) {
  ts::Gate never;
  server.route("/latest.json", [&never](const ts::HttpRequest&, ts::HttpConnection& connection) { connection.hold(never); });
  auto pending = std::async(std::launch::async, [&] { return p.call("plugin:updater|check", R"({"timeout": 2000})"); });
  ASSERT_TRUE(never.wait_for_waiters(1));
  p.clock->advance(std::chrono::milliseconds(2000));
  auto reply = pending.get();
  EXPECT_FALSE(reply.ok);
  EXPECT_THAT(reply.text, HasSubstr("could not fetch the update manifest"));
}

TEST_F(Updater, AVerifiedPackageIsInstalledAfterProgressOnThePagesChannel) {
  serve_manifest(manifest("99.0.0", signed_setup()));
  const auto rid = offered();
  auto reply = p.call("plugin:updater|download_and_install", R"({"rid": )" + std::to_string(rid) + R"(, "onEvent": "__CHANNEL__:9"})");
  ASSERT_TRUE(reply.ok) << reply.text;

  const auto events = progress(9);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), json::parse(R"({"event": "Started", "data": {"contentLength": 70000}})"));
  EXPECT_EQ(events.back(), json::parse(R"({"event": "Finished"})"));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, kPackage.size());

  const auto installed = p.installer->installed();
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].bytes, kPackage);
  EXPECT_EQ(installed[0].version, "99.0.0");
  EXPECT_EQ(installed[0].file_name, "Murmex-99.0.0-setup.exe");
  EXPECT_EQ(installed[0].install_mode, "passive");
}

TEST_F(Updater, DownloadThenInstallAsTwoStepsAndAnInstallerThatFails) {
  serve_manifest(manifest("99.0.0", signed_setup(false)));
  const std::string rid = std::to_string(offered());
  // Nothing to install before the download.
  EXPECT_EQ(p.call("plugin:updater|install", R"({"rid": )" + rid + "}"),
            bridge::ReplyBody::failure("the update has not been downloaded and verified"));
  ASSERT_TRUE(p.call("plugin:updater|download", R"({"rid": )" + rid + R"(, "onEvent": 3})").ok);
  EXPECT_TRUE(p.installer->installed().empty());

  p.installer->fail_with("the setup program could not start");
  EXPECT_EQ(p.call("plugin:updater|install", R"({"rid": )" + rid + "}"),
            bridge::ReplyBody::failure("could not install the update: the setup program could not start"));
  p.installer->fail_with(std::nullopt);
  ASSERT_TRUE(p.call("plugin:updater|install", R"({"rid": )" + rid + "}").ok);
  EXPECT_EQ(p.installer->installed().size(), 1u);
}

// The package is downloaded in every case; none of them reaches the installer.
TEST_F(Updater, APackageWhoseSignatureDoesNotHoldIsNeverInstalled) {
  MinisignSigner stranger;
  std::string tampered = kPackage;
  tampered[1234] = 'q';
  const std::string forged_key = MinisignSigner().public_key_file();
  struct Case {
    std::string name, signature, error;
  };
  const Case cases[] = {
      {"signed for other bytes", signer.sign(tampered), "the signature does not match the update package"},
      {"signed by another key", stranger.sign(kPackage), "the signature was made with another key"},
      {"no signature", "", "the update has no signature"},
      {"malformed signature", test_support::base64("untrusted comment: x\nnot a signature\n"), "the signature is not a minisign signature"},
      {"trusted comment swapped", signer.sign_then_swap_comment(kPackage, "file:other"),
       "the signature's trusted comment does not match its signature"},
  };
  for (const auto& c : cases) {
    serve_manifest(manifest("99.0.0", c.signature));
    const auto rid = offered();
    auto reply = p.call("plugin:updater|download_and_install", R"({"rid": )" + std::to_string(rid) + R"(, "onEvent": 4})");
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_THAT(reply.text, HasSubstr("the update package was refused: " + c.error)) << c.name;
    EXPECT_THAT(p.call("plugin:updater|install", R"({"rid": )" + std::to_string(rid) + "}").text,
                HasSubstr("has not been downloaded and verified"))
        << c.name;
  }
  EXPECT_TRUE(p.installer->installed().empty());
}

TEST(UpdaterConfiguration, AProgramWithoutAKeyOffersNothing) {
  // The program's own entry reads; an empty key refuses the check before any request.
  const std::pair<std::string, std::string> cases[] = {
      {"", "the updater's configuration is not a JSON object"},
      {R"({"endpoints": [], "pubkey": "x"})", "the updater's configuration needs exactly one endpoint"},
      {R"({"endpoints": ["https://u.example/latest.json"]})", "the updater's configuration has no public key"},
      {config_with_key(""), "updates cannot be verified: no public key is configured"},
  };
  for (const auto& [config, error] : cases) {
    PluginPages p(config);
    EXPECT_EQ(p.call("plugin:updater|check", "{}"), bridge::ReplyBody::failure(error)) << config;
    EXPECT_FALSE(p.call("plugin:updater|download_and_install", R"({"rid": 1, "onEvent": 1})").ok) << config;
  }
  auto read = read_updater_config(config_with_key("a2V5"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->endpoint, "https://releases.example/updates/murmex/latest.json");
  EXPECT_EQ(read->pubkey, "a2V5");
  EXPECT_EQ(read->install_mode, "passive");
}

}  // namespace
}  // namespace murmex::plugins
