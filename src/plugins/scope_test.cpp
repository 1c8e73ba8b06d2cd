// The file and opener scopes as the pages meet them: which paths a page may
// read and which addresses it may open, including the ways out (traversal,
// links, look-alike folders).
#include "plugins/scope.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/testing/test_files.h"
#include "plugins/testing/plugin_pages.h"

namespace murmex::plugins {
namespace {

namespace fs = std::filesystem;
using bridge::ReplyBody;
using murmex::test_support::write_file;
using test_support::json_path;
using test_support::PluginPages;

class ScopedFiles : public ::testing::Test {
 protected:
  ScopedFiles() {
    write_file(p.resources / "sounds/start.txt", "ring");
    write_file(p.app_data / "notes/a.txt", "hello\r\nworld\n");
    write_file(p.dir / "outside.txt", "secret");
    write_file(p.dir / "resources-evil/x.txt", "look-alike");
#ifndef _WIN32  // wine makes no symbolic links
    fs::create_symlink(p.dir / "outside.txt", p.app_data / "escape.txt");
    fs::create_directory_symlink(p.dir.path(), p.resources / "up");
    fs::create_symlink(p.resources / "sounds/start.txt", p.app_data / "inside-link.txt");
#endif
  }
  PluginPages p;
};

TEST_F(ScopedFiles, ReadsOnlyInsideTheResourceAndDataFolders) {
  struct Case {
    std::string args;
    bool allowed;
  };
  const auto args = [](const fs::path& path) { return R"({"path": )" + json_path(path) + "}"; };
  std::vector<Case> cases = {
      {args(p.resources / "sounds/start.txt"), true},
      {args(p.app_data / "notes/a.txt"), true},
      {R"({"path": "notes/a.txt", "options": {"baseDir": "AppData"}})", true},
      {R"({"path": "sounds/start.txt", "options": {"baseDir": "Resource"}})", true},
      {args(p.dir / "outside.txt"), false},
      {args(p.resources / "../outside.txt"), false},  // traversal
      {args(p.app_data / "notes/../../../outside.txt"), false},
      {args(p.dir / "resources-evil/x.txt"), false},  // same beginning, another folder
      {R"({"path": "outside.txt"})", false},          // relative
      {R"({"path": "../outside.txt", "options": {"baseDir": "AppData"}})", false},
      {R"({"path": )" + json_path(p.dir / "outside.txt") + R"(, "options": {"baseDir": "AppData"}})", false},
      {R"({"path": "/etc/passwd"})", false},
  };
#ifndef _WIN32                                                     // wine makes no symbolic links
  cases.push_back({args(p.app_data / "inside-link.txt"), true});   // a link that stays inside
  cases.push_back({args(p.app_data / "escape.txt"), false});       // a link out
  cases.push_back({args(p.resources / "up/outside.txt"), false});  // a linked folder out
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto reply = p.call("plugin:fs|read_text_file", c.args, "review_overlay");
    EXPECT_EQ(reply.ok, c.allowed) << reply.text;
    if (!c.allowed) {
      EXPECT_TRUE(reply.text.starts_with("forbidden path: ")) << reply.text;
      EXPECT_EQ(p.call("plugin:fs|exists", c.args).ok, false);
      EXPECT_EQ(p.call("plugin:fs|open", c.args).ok, false);
    }
  }
  // The folders themselves may be listed, and read as whole files.
  EXPECT_EQ(p.call("plugin:fs|read_file", args(p.resources / "sounds/start.txt")), ReplyBody::success("[114,105,110,103]"));
  auto listing = p.call("plugin:fs|read_dir", args(p.app_data));
  ASSERT_TRUE(listing.ok) << listing.text;
  EXPECT_NE(listing.text.find(R"({"isDirectory":true,"isFile":false,"isSymlink":false,"name":"notes"})"), std::string::npos);
  EXPECT_EQ(p.call("plugin:fs|read_dir", args(p.dir.path())).ok, false);
  EXPECT_EQ(p.call("plugin:fs|exists", args(p.app_data / "nothing.txt")), ReplyBody::success("false"));

#ifndef _WIN32  // wine makes no symbolic links
  // A link inside: lstat names the link, stat what it leads to.
  const std::string link = R"({"path": "inside-link.txt", "options": {"baseDir": "AppData"}})";
  for (auto [key, symlink] : {std::pair{"plugin:fs|lstat", true}, std::pair{"plugin:fs|stat", false}}) {
    auto reply = p.call(key, link);
    ASSERT_TRUE(reply.ok) << reply.text;
    auto info = nlohmann::json::parse(reply.text);
    EXPECT_EQ(info["isSymlink"], symlink) << key;
    EXPECT_EQ(info["isFile"], true) << key;
    EXPECT_EQ(info["size"], 4) << key;
  }
  EXPECT_FALSE(p.call("plugin:fs|lstat", R"({"path": "escape.txt", "options": {"baseDir": "AppData"}})").ok);
#endif
}

TEST_F(ScopedFiles, OpenFilesAreReadPieceByPieceAndLineByLine) {
  const std::string file = R"({"path": )" + json_path(p.app_data / "notes/a.txt");
  EXPECT_EQ(p.call("plugin:fs|open", file + R"(, "options": {"read": true, "write": true}})"),
            ReplyBody::failure("plugin:fs|open: the pages may only read files"));
  auto rid = p.call("plugin:fs|open", file + R"(, "options": {"read": true}})");
  ASSERT_TRUE(rid.ok) << rid.text;
  const std::string handle = R"({"rid": )" + rid.text;
  const std::tuple<std::string, std::string, ReplyBody> steps[] = {
      {"plugin:fs|read", handle + R"(, "len": 5})", ReplyBody::success("[104,101,108,108,111]")},
      {"plugin:fs|seek", handle + R"(, "offset": -2, "whence": 2})", ReplyBody::success("11")},
      {"plugin:fs|read", handle + R"(, "len": 5})", ReplyBody::success("[100,10]")},
      {"plugin:fs|read", handle + R"(, "len": 5})", ReplyBody::success("[]")},
      {"plugin:fs|fstat", handle + "}", ReplyBody::success(R"({"isDirectory":false,"isFile":true,"isSymlink":false,"size":13})")},
      {"plugin:fs|seek", handle + R"(, "offset": 0, "whence": 7})",
       ReplyBody::failure("invalid args `whence` for command `plugin:fs|seek`: expected 0, 1 or 2")},
      {"plugin:resources|close", handle + "}", ReplyBody::success("null")},
      {"plugin:fs|read", handle + R"(, "len": 5})", ReplyBody::failure("resource id " + rid.text + " is invalid")},
  };
  for (const auto& [key, args, reply] : steps) EXPECT_EQ(p.call(key, args), reply) << key << " " << args;

  auto lines = p.call("plugin:fs|read_text_file_lines", file + "}");
  ASSERT_TRUE(lines.ok) << lines.text;
  const std::string next = R"({"rid": )" + lines.text + "}";
  EXPECT_EQ(p.call("plugin:fs|read_text_file_lines_next", next), ReplyBody::success(R"(["hello",false])"));
  EXPECT_EQ(p.call("plugin:fs|read_text_file_lines_next", next), ReplyBody::success(R"(["world",false])"));
  EXPECT_EQ(p.call("plugin:fs|read_text_file_lines_next", next), ReplyBody::success("[null,true]"));
  // An open file of one kind is not a handle of another.
  EXPECT_EQ(p.call("plugin:fs|read", R"({"rid": )" + lines.text + R"(, "len": 1})"),
            ReplyBody::failure("resource id " + lines.text + " is invalid"));

  // A page that never closes what it opens runs out, not the program.
  ReplyBody last;
  for (int i = 0; i < 300 && (last = p.call("plugin:fs|open", file + "}")).ok; ++i) {
  }
  EXPECT_EQ(last, ReplyBody::failure("too many open resources (256)"));
  EXPECT_EQ(p.call("plugin:resources|close", R"({"rid": )" + lines.text + "}"), ReplyBody::success("null"));
  EXPECT_TRUE(p.call("plugin:fs|open", file + "}").ok);
}

TEST(OpenerScope, OpensOnlyMailTelephoneAndWebAddresses) {
  PluginPages p;
  const std::pair<std::string, bool> cases[] = {
      {"mailto:support@example.com", true},
      {"tel:+15551234", true},
      {"http://example.com/download/", true},
      {"https://example.com/download/#offline", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"/usr/bin/xterm", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--flag", false},
      {"", false},
      {"HTTPS://example.com/", false},  // the scope names its schemes in lower case
  };
  std::vector<std::string> expected;
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    auto reply = p.call("plugin:opener|open_url", R"({"url": )" + nlohmann::json(url).dump() + "}", "recording_overlay");
    if (allowed) {
      EXPECT_EQ(reply, ReplyBody::success("null"));
      expected.push_back(url);
    } else {
      EXPECT_EQ(reply, ReplyBody::failure("Not allowed to open url " + url));
    }
  }
  EXPECT_EQ(p.launcher->opened_uris(), expected);
  EXPECT_EQ(p.call("plugin:opener|open_url", R"({"url": "https://example.com/", "with": "firefox"})"),
            ReplyBody::failure("plugin:opener|open_url: opening with a named program is not supported on this platform"));
  EXPECT_EQ(p.call("plugin:opener|reveal_item_in_dir", R"({"paths": ["/home"]})"),
            ReplyBody::failure("plugin:opener|reveal_item_in_dir: no path is in the opener's scope"));
  EXPECT_EQ(p.launcher->opened_uris(), expected);
}

}  // namespace
}  // namespace murmex::plugins
