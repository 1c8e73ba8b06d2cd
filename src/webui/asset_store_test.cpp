#include "webui/asset_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "common/testing/base64url_text.h"
#include "common/sha256.h"
#include "common/testing/test_files.h"
#include "webui/shell_content.h"
#include "webui/csp.h"

namespace murmex::webui {
namespace {

namespace fs = std::filesystem;

// The pages folder the build made the table from, path -> bytes.
std::map<std::string, std::string> built_pages() {
  std::map<std::string, std::string> pages;
  const fs::path folder = MURMEX_PAGES_DIR;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    pages["/" + item.path().lexically_relative(folder).generic_string()] = test_support::read_file(item.path());
  }
  return pages;
}

// The hash source worked out apart from the program's own: the digest in
// URL-safe Base64 turned into the standard alphabet with its padding.
std::string recomputed_hash(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  const auto digest = hasher.finish();
  std::string text =
      test_support::base64url_of(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  std::replace(text.begin(), text.end(), '-', '+');
  std::replace(text.begin(), text.end(), '_', '/');
  while (text.size() % 4 != 0) text += '=';
  return "'sha256-" + text + "'";
}

// The content of every plain <tag>...</tag> of a page, the form the built
// pages write their inline code in.
std::vector<std::string> plain_elements(const std::string& html, const std::string& tag) {
  std::vector<std::string> found;
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    const auto end = html.find(close, at);
    found.push_back(html.substr(at + open.size(), end - at - open.size()));
  }
  return found;
}

std::string extension(const std::string& path) { return fs::path(path).extension().string(); }

TEST(EmbeddedAssets, TableHoldsEveryBuiltFileCompressedWithItsType) {
  const auto pages = built_pages();
  ASSERT_TRUE(pages.contains("/index.html"));
  const AssetStore store = embedded_asset_store();
  const std::map<std::string, std::string> types = {
      {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"},
      {".woff2", "font/woff2"}, {".svg", "image/svg+xml"}, {".png", "image/png"}, {".json", "application/json"}};

  std::vector<std::string> table_paths;
  for (const auto& entry : store.entries()) table_paths.emplace_back(entry.path);
  std::vector<std::string> folder_paths;
  for (const auto& [path, bytes] : pages) folder_paths.push_back(path);
  EXPECT_EQ(table_paths, folder_paths) << "the table holds the folder's files, sorted by path";

  for (const auto& [path, bytes] : pages) {
    const AssetEntry* entry = store.find(path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(store.get(path), bytes) << path;
    EXPECT_EQ(entry->size, bytes.size()) << path;
    if (bytes.size() > 64) {
      EXPECT_NE(entry->data.substr(0, 16), std::string_view(bytes).substr(0, 16)) << path;
    }
    if (types.contains(extension(path))) {
      EXPECT_EQ(entry->mime_type, types.at(extension(path))) << path;
    }
  }
}

TEST(EmbeddedAssets, HashesMatchARecomputationOfScriptsAndInlineCode) {
  const auto pages = built_pages();
  const AssetStore store = embedded_asset_store();
  std::vector<std::string> scripts;  // every script file, in path order
  for (const auto& [path, bytes] : pages) {
    if (extension(path) == ".js" || extension(path) == ".mjs") scripts.push_back(recomputed_hash(bytes));
  }
  ASSERT_FALSE(scripts.empty()) << "the pages load at least one script file";
  using Own = std::pair<CspKind, std::string>;
  for (const auto& [path, bytes] : pages) {
    if (extension(path) != ".html") continue;
    std::vector<Own> own;
    for (const auto& code : plain_elements(bytes, "style")) own.emplace_back(CspKind::Style, recomputed_hash(code));
    for (const auto& code : plain_elements(bytes, "script")) own.emplace_back(CspKind::Script, recomputed_hash(code));
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());

    const auto hashes = store.csp_hashes(path);
    ASSERT_GE(hashes.size(), scripts.size()) << path;
    std::vector<std::string> global;
    std::vector<Own> got_own;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (i < scripts.size()) {
        EXPECT_EQ(hashes[i].kind, CspKind::Script) << path;
        global.emplace_back(hashes[i].value);
      } else {
        got_own.emplace_back(hashes[i].kind, hashes[i].value);
      }
    }
    EXPECT_EQ(global, scripts) << path;
    std::sort(got_own.begin(), got_own.end());
    EXPECT_EQ(got_own, own) << path;
  }
}

// The three pages as the web build writes them: the window's title, the
// document attributes the scripts later change, no inline script (the policy
// would refuse one without its hash) and nothing loaded from another origin.
TEST(EmbeddedAssets, PagesRunNoInlineScriptAndLoadOnlyFromTheirOrigin) {
  const AssetStore store = embedded_asset_store();
  const std::pair<const char*, const char*> pages[] = {
      {"/index.html", "<title>Murmex</title>"},
      {"/src/overlay/index.html", "<title>Recording Overlay</title>"},
      {"/src/overlay/review/index.html", "<title>Review</title>"},
  };
  for (const auto& [path, title] : pages) {
    SCOPED_TRACE(path);
    const auto html = store.get(path);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find(title), std::string::npos);
    EXPECT_NE(html->find(R"(<html lang="en" dir="ltr" data-brand="murmex">)"), std::string::npos);
    EXPECT_NE(html->find(R"(<div id="root"></div>)"), std::string::npos);
    for (const auto& code : inline_code(*html)) EXPECT_EQ(code.kind, CspKind::Style) << code.text;
    for (const std::string attribute : {"src=\"", "href=\""}) {
      for (auto at = html->find(attribute); at != std::string::npos; at = html->find(attribute, at + 1)) {
        const std::string_view link = std::string_view(*html).substr(at + attribute.size());
        EXPECT_TRUE(link.starts_with("/") && !link.starts_with("//")) << link.substr(0, link.find('"'));
      }
    }
  }
}

TEST(AssetStore, LooksUpExactPathsOnly) {
  const AssetStore store = embedded_asset_store();
  for (const char* path : {"/index.html", "/src/overlay/index.html", "/src/overlay/review/index.html"})
    EXPECT_TRUE(store.get(path)) << path;
  for (const char* path : {"index.html", "/INDEX.HTML", "/index.html?x=1", "/index.html/", "//index.html", "/",
                           "", "/src/overlay", "/index.htm"})
    EXPECT_FALSE(store.get(path)) << path;
}

TEST(AssetStore, DamagedDataAndHashesOfAHandMadeTable) {
  // "hello" as one Brotli stream of its own, made with the reference encoder.
  static constexpr char kHello[] = "\x0b\x02\x80\x68\x65\x6c\x6c\x6f\x03";
  static constexpr CspHash kGlobal[] = {{CspKind::Script, "'sha256-g'"}};
  static constexpr CspHash kOwn[] = {{CspKind::Style, "'sha256-p'"}};
  static constexpr PageHashes kPages[] = {{"/b.html", kOwn}};
  static constexpr AssetEntry kEntries[] = {
      {"/a.txt", {kHello, sizeof kHello - 1}, 5, "text/plain"},
      {"/b.html", {kHello, sizeof kHello - 1}, 4, "text/html"},    // decodes to more than recorded
      {"/c.html", {kHello, sizeof kHello - 2}, 5, "text/html"},    // stream cut short
      {"/d.html", {"garbage", 7}, 7, "text/html"},
  };
  static constexpr AssetTable kTable{kEntries, kGlobal, kPages};
  const AssetStore store(kTable);
  EXPECT_EQ(store.get("/a.txt"), "hello");
  for (const char* path : {"/b.html", "/c.html", "/d.html"}) EXPECT_FALSE(store.get(path)) << path;

  auto values = [&](std::string_view page) {
    std::vector<std::string> out;
    for (const auto& hash : store.csp_hashes(page)) out.emplace_back(hash.value);
    return out;
  };
  EXPECT_EQ(values("/b.html"), (std::vector<std::string>{"'sha256-g'", "'sha256-p'"}));
  EXPECT_EQ(values("/c.html"), (std::vector<std::string>{"'sha256-g'"}));
}

}  // namespace
}  // namespace murmex::webui
