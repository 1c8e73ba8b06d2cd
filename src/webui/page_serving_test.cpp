#include "webui/page_serving.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "common/utf8_path.h"

namespace murmex::webui {
namespace {

namespace fs = std::filesystem;

TEST(PercentDecode, DecodesEachEscapeOnceAndRefusesBrokenOnes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"plain", "plain"},         {"a%20b", "a b"},     {"%2e%2E%2f", "../"}, {"%252e", "%2e"},
      {"%00", std::string(1, '\0')}, {"%", std::nullopt}, {"%2", std::nullopt}, {"%zz", std::nullopt},
      {"ab%4", std::nullopt},     {"%c3%a9", "\xc3\xa9"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(percent_decode(text), expected) << text;
}

class PageServing : public ::testing::Test {
 protected:
  ShellContent context = build_shell_content(embedded_asset_store());
  platform::WebAssetSource decoded = web_asset_source(context, AssetBodies::Decoded);
  platform::WebAssetSource brotli = web_asset_source(context, AssetBodies::Brotli);
};

TEST_F(PageServing, RequestPathsFollowTheShellsRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"/src/overlay/index.html", "/src/overlay/index.html"},
      {"src/overlay/index.html", "/src/overlay/index.html"},
      {"/src/overlay", "/src/overlay/index.html"},
      {"/src/overlay/", "/src/overlay/index.html"},
      {"/src/overlay/review", "/src/overlay/review/index.html"},
      {"/src%2Foverlay%2Freview%2Findex.html", "/src/overlay/review/index.html"},
      {"/settings", "/index.html"},
      {"/assets/missing.js", "/index.html"},
  };
  for (const auto& [request, path] : cases) {
    auto asset = decoded(request);
    ASSERT_TRUE(asset) << request;
    EXPECT_EQ(asset->body, context.assets.get(path)) << request;
    EXPECT_FALSE(asset->brotli);
    EXPECT_EQ(asset->mime_type, "text/html") << request;
  }
  EXPECT_FALSE(decoded("/bad%zzescape"));
}

TEST_F(PageServing, FallbacksAreLogged) {
  log::ScopedCapture capture;
  ASSERT_TRUE(decoded("/settings"));
  EXPECT_EQ(capture->count("Asset `/settings` not found; fallback to /settings.html"), 1u);
  EXPECT_EQ(capture->count("Asset `/settings` not found; fallback to /settings/index.html"), 1u);
  EXPECT_EQ(capture->count("Asset `/settings` not found; fallback to index.html"), 1u);
}

TEST_F(PageServing, BodiesAsStoredOrDecodedAndPoliciesForPagesOnly) {
  for (const auto& entry : context.assets.entries()) {
    const std::string path(entry.path);
    auto stored = brotli(path);
    auto plain = decoded(path);
    ASSERT_TRUE(stored && plain) << path;
    EXPECT_TRUE(stored->brotli);
    EXPECT_EQ(stored->body, entry.data) << path;
    EXPECT_EQ(plain->body, context.assets.get(path)) << path;
    EXPECT_EQ(plain->mime_type, entry.mime_type) << path;
    if (entry.mime_type == "text/html") {
      const auto expected = csp_header(context.config.app.security.csp, context.assets.csp_hashes(path));
      EXPECT_EQ(plain->content_security_policy, expected) << path;
      EXPECT_EQ(stored->content_security_policy, expected) << path;
      // Every hash the page needs is in the policy it is served with.
      for (const auto& hash : context.assets.csp_hashes(path))
        EXPECT_NE(expected.find(hash.value), std::string::npos) << path << " " << hash.value;
    } else {
      EXPECT_EQ(plain->content_security_policy, "") << path;
    }
  }
}

// A data folder with a recording, files beside and outside the recordings
// folder, and links leading in and out of it.
class RecordingsResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::write_file(data / "recordings" / "murmex-1.wav", "RIFF");
    test_support::write_file(data / "recordings" / spaced, "RIFF");
    test_support::write_file(data / "secret.txt", "secret");
    test_support::write_file(scratch / "elsewhere" / "recordings" / "murmex-1.wav", "RIFF");
    fs::create_directories(data / "recordings" / "folder.wav");
#ifndef _WIN32  // wine makes no symbolic links
    fs::create_symlink(data / "secret.txt", data / "recordings" / "link-out.wav");
    fs::create_symlink("murmex-1.wav", data / "recordings" / "link-in.wav");
    fs::create_symlink(data / "recordings", data / "recordings-link");
#endif
  }

  test_support::ScratchDir scratch{"webui"};
  fs::path data = scratch / "data";
  // A name with a space and a letter outside ASCII, as UTF-8 on every system.
  const fs::path spaced = path_from_utf8("sp ace \xC3\xA9.wav");
  ShellContent context = build_shell_content(embedded_asset_store());
};

// The absolute path as a page writes it into an address (every byte outside
// the unreserved set escaped, as encodeURIComponent does).
std::string encoded(const fs::path& path) {
  std::string out;
  for (unsigned char c : utf8_path(path)) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

TEST_F(RecordingsResolver, ServesOnlyFilesInsideTheRecordingsFolder) {
  const auto resolve = recordings_file_resolver(context, data);
  const fs::path recordings = fs::canonical(data / "recordings");
  const fs::path recording = recordings / "murmex-1.wav";
  const std::string rec = utf8_path(data / "recordings");
  struct Case {
    std::string address;
    std::optional<fs::path> file;  // none: refused
  };
  std::vector<Case> cases = {
      {"murmex-1.wav", recording},
      {rec + "/murmex-1.wav", recording},
      {encoded(data / "recordings" / "murmex-1.wav"), recording},
      {encoded(data / "recordings" / spaced), recordings / spaced},
      {"sp%20ace%20%C3%A9.wav", recordings / spaced},
      {"../secret.txt", std::nullopt},
      {"%2e%2e%2fsecret.txt", std::nullopt},
      {"%2E%2E%2Fsecret.txt", std::nullopt},
      {"%252e%252e%252fsecret.txt", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {utf8_path(data / "secret.txt"), std::nullopt},
      {rec + "/../secret.txt", std::nullopt},
      {encoded(data / "recordings" / ".." / "secret.txt"), std::nullopt},
      {rec + "/./murmex-1.wav", std::nullopt},
      {utf8_path(scratch / "elsewhere" / "recordings" / "murmex-1.wav"), std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"sub%2Fmurmex-1.wav", std::nullopt},
      {"..%5Csecret.txt", std::nullopt},
      {"murmex-1.wav%00.txt", std::nullopt},
      {"murmex-1.wav%zz", std::nullopt},
      {"missing.wav", std::nullopt},
      {"folder.wav", std::nullopt},
  };
#ifndef _WIN32  // wine makes no symbolic links
  cases.push_back({"link-in.wav", recording});
  cases.push_back({"link-out.wav", std::nullopt});
  cases.push_back({utf8_path(data / "recordings-link" / "murmex-1.wav"), std::nullopt});
#endif
  for (const auto& c : cases) {
    auto got = resolve(c.address);
    if (c.file) {
      ASSERT_TRUE(got) << c.address << ": " << got.error();
      EXPECT_EQ(*got, *c.file) << c.address;
    } else {
      EXPECT_FALSE(got) << c.address << " gave " << (got ? got->string() : "");
    }
  }
}

#ifndef _WIN32  // wine makes no symbolic links
TEST_F(RecordingsResolver, ARecordingsFolderThatIsALinkStillServesItsOwnFiles) {
  // The data folder reached through a link (a moved profile): the recordings
  // are where the link leads, and only they are served.
  const fs::path linked = scratch / "linked-data";
  fs::create_symlink(data, linked);
  const auto resolve = recordings_file_resolver(context, linked);
  EXPECT_EQ(*resolve("murmex-1.wav"), fs::canonical(data / "recordings" / "murmex-1.wav"));
  EXPECT_TRUE(resolve(utf8_path(linked / "recordings" / "murmex-1.wav")));
  EXPECT_FALSE(resolve("link-out.wav"));
}
#endif

}  // namespace
}  // namespace murmex::webui
