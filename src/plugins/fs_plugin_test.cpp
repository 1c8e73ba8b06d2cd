// A page's file watches through the plugin commands: changes the simulated
// watcher reports reach the calling window's channel, at once or once the
// watch has been quiet, only inside the file scope, and not after the watch
// has ended.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/utf8_path.h"
#include "plugins/testing/plugin_pages.h"

namespace murmex::plugins {
namespace {

namespace fs = std::filesystem;
using bridge::ReplyBody;
using platform::FileChange;
using platform::FileChangeKind;
using test_support::json_path;
using test_support::PluginPages;

// The arguments of a watch of `paths` with `options`, reporting to `channel`.
std::string watch_args(const std::vector<fs::path>& paths, std::string options, std::string channel) {
  std::string listed;
  for (const auto& path : paths) listed += (listed.empty() ? "" : ", ") + json_path(path);
  return R"({"paths": [)" + listed + R"(], "options": )" + options + R"(, "onEvent": )" + channel + "}";
}

class FileWatches : public ::testing::Test {
 protected:
  FileWatches() {
    fs::create_directories(notes);
    fs::create_directories(p.dir / "outside");
  }

  // The frames channel `channel` of `window` received, parsed; each numbered
  // in order from 0.
  std::vector<nlohmann::json> frames(std::string_view window, std::uint64_t channel) const {
    std::vector<nlohmann::json> out;
    for (const auto& text : p.relay->channel_messages(window, channel)) {
      out.push_back(nlohmann::json::parse(text));
      EXPECT_EQ(out.back().value("index", -1), static_cast<int>(out.size()) - 1) << text;
    }
    return out;
  }
  // The messages among them.
  std::vector<nlohmann::json> received(std::string_view window, std::uint64_t channel) const {
    std::vector<nlohmann::json> out;
    for (const auto& frame : frames(window, channel))
      if (frame.contains("message")) out.push_back(frame["message"]);
    return out;
  }
  // Whether the channel's last frame is its end marker.
  bool ended(std::string_view window, std::uint64_t channel) const {
    const auto all = frames(window, channel);
    return !all.empty() && all.back() == nlohmann::json{{"index", all.size() - 1}, {"end", true}};
  }

  PluginPages p;
  fs::path notes = fs::canonical(p.app_data) / "notes";
};

nlohmann::json message(std::string_view type, const std::vector<fs::path>& paths) {
  nlohmann::json listed = nlohmann::json::array();
  for (const auto& path : paths) listed.push_back(utf8_path(path));
  return {{"type", nlohmann::json::parse(type)}, {"paths", listed}};
}

TEST_F(FileWatches, ChangesReachTheChannelOfTheCallingWindowOnly) {
  auto rid = p.call("plugin:fs|watch", watch_args({notes}, R"({"recursive": false})", R"("__CHANNEL__:7")"),
                    "review_overlay");
  ASSERT_TRUE(rid.ok) << rid.text;
  EXPECT_EQ(p.watcher->watched(), (std::vector<std::vector<fs::path>>{{notes}}));

  const fs::path a = notes / "a.txt";
  const fs::path b = notes / "b.txt";
  const std::pair<FileChange, nlohmann::json> cases[] = {
      {{FileChangeKind::Create, false, {a}}, message(R"({"create": {"kind": "file"}})", {a})},
      {{FileChangeKind::Create, true, {notes / "2024"}}, message(R"({"create": {"kind": "folder"}})", {notes / "2024"})},
      {{FileChangeKind::Modify, false, {a}}, message(R"({"modify": {"kind": "data", "mode": "any"}})", {a})},
      {{FileChangeKind::Rename, false, {a, b}}, message(R"({"modify": {"kind": "rename", "mode": "both"}})", {a, b})},
      {{FileChangeKind::RenameFrom, false, {b}}, message(R"({"modify": {"kind": "rename", "mode": "from"}})", {b})},
      {{FileChangeKind::RenameTo, false, {a}}, message(R"({"modify": {"kind": "rename", "mode": "to"}})", {a})},
      {{FileChangeKind::Remove, false, {a}}, message(R"({"remove": {"kind": "file"}})", {a})},
      {{FileChangeKind::Any, false, {notes}}, message(R"("any")", {notes})},
  };
  std::vector<nlohmann::json> expected;
  for (const auto& [change, sent] : cases) {
    p.watcher->change(change);
    expected.push_back(sent);
  }
  EXPECT_EQ(received("review_overlay", 7), expected);
  // Nothing went anywhere but that channel of that window.
  EXPECT_EQ(p.relay->relayed().size(), expected.size());

  // A channel may also be given by its number.
  ASSERT_TRUE(p.call("plugin:fs|watch", watch_args({notes}, "{}", "9"), "main").ok);
  p.watcher->change({FileChangeKind::Modify, false, {a}});
  EXPECT_EQ(received("main", 9), (std::vector{message(R"({"modify": {"kind": "data", "mode": "any"}})", {a})}));
}

TEST_F(FileWatches, ADelayedWatchWaitsForQuietAndFoldsRepeats) {
  ASSERT_TRUE(p.call("plugin:fs|watch", watch_args({notes}, R"({"delayMs": 500})", R"("__CHANNEL__:3")")).ok);
  const fs::path a = notes / "a.txt";
  const fs::path b = notes / "b.txt";
  const fs::path scratch = notes / "scratch.txt";
  for (const FileChange& change : {FileChange{FileChangeKind::Modify, false, {a}}, FileChange{FileChangeKind::Create, false, {b}},
                                   FileChange{FileChangeKind::Modify, false, {a}}, FileChange{FileChangeKind::Modify, false, {b}},
                                   FileChange{FileChangeKind::Create, false, {scratch}},
                                   FileChange{FileChangeKind::Remove, false, {scratch}}})
    p.watcher->change(change);
  p.clock->advance(std::chrono::milliseconds(499));
  EXPECT_TRUE(received("main", 3).empty());
  // Another change starts the quiet time again.
  p.watcher->change({FileChangeKind::Modify, false, {a}});
  p.clock->advance(std::chrono::milliseconds(499));
  EXPECT_TRUE(received("main", 3).empty());
  p.clock->advance(std::chrono::milliseconds(1));
  const std::vector<nlohmann::json> folded = {message(R"({"modify": {"kind": "data", "mode": "any"}})", {a}),
                                              message(R"({"create": {"kind": "file"}})", {b})};
  EXPECT_EQ(received("main", 3), folded);

  // A file removed and made again is two changes.
  p.watcher->change({FileChangeKind::Remove, false, {a}});
  p.watcher->change({FileChangeKind::Create, false, {a}});
  p.watcher->change({FileChangeKind::Modify, false, {a}});
  p.clock->advance(std::chrono::milliseconds(500));
  auto all = received("main", 3);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2], message(R"({"remove": {"kind": "file"}})", {a}));
  EXPECT_EQ(all[3], message(R"({"create": {"kind": "file"}})", {a}));
}

TEST_F(FileWatches, OnlyPathsInsideTheFileScopeAreWatched) {
  const std::string channel = R"("__CHANNEL__:1")";
  std::vector<std::vector<fs::path>> refused = {
      {p.dir / "outside"},
      {notes, p.dir / "outside"},  // one path out refuses them all
      {notes / "../../../outside"},
      {p.dir.path().root_path() / "etc"},  // "/etc", or "C:\etc" on Windows
  };
#ifndef _WIN32  // wine makes no symbolic links
  fs::create_directory_symlink(p.dir / "outside", p.app_data / "escape");
  refused.push_back({p.app_data / "escape"});  // a link out
#endif
  for (const auto& paths : refused) {
    auto reply = p.call("plugin:fs|watch", watch_args(paths, R"({"recursive": true})", channel));
    EXPECT_FALSE(reply.ok) << paths.back();
    EXPECT_TRUE(reply.text.starts_with("forbidden path: ")) << reply.text;
  }
  const std::pair<std::string, std::string> bad[] = {
      {R"({"paths": ["notes"], "options": {"baseDir": "AppData"}, "onEvent": "__CHANNEL__:x"})",
       "invalid args `onEvent` for command `plugin:fs|watch`: expected a channel"},
      {R"({"paths": ["notes"], "options": {"baseDir": "AppData"}, "onEvent": "7"})",
       "invalid args `onEvent` for command `plugin:fs|watch`: expected a channel"},
      {R"({"paths": ["notes"], "options": {"baseDir": "AppData"}})", "command plugin:fs|watch missing required key onEvent"},
      {R"({"paths": ["notes"], "options": {"baseDir": "AppData", "delayMs": -1}, "onEvent": 1})",
       "invalid args `options` for command `plugin:fs|watch`: expected `delayMs` to be at most 3600000"},
      {R"({"paths": ["notes"], "options": {"baseDir": "AppData", "recursive": "yes"}, "onEvent": 1})",
       "invalid args `options` for command `plugin:fs|watch`: expected `recursive` to be true or false"},
      {R"({"paths": "notes", "onEvent": 1})", "invalid args `paths` for command `plugin:fs|watch`: expected a list of paths"},
      {R"({"paths": [], "onEvent": 1})", "invalid args `paths` for command `plugin:fs|watch`: expected a list of paths"},
      {R"({"onEvent": 1})", "command plugin:fs|watch missing required key paths"},
      {R"({"paths": ["../outside"], "options": {"baseDir": "AppData"}, "onEvent": 1})", "forbidden path: "},
  };
  for (const auto& [args, error] : bad) {
    auto reply = p.call("plugin:fs|watch", args);
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_TRUE(reply.text.starts_with(error)) << reply.text;
  }
  EXPECT_TRUE(p.watcher->watched().empty());
  // The same folder named by its base directory is in.
  EXPECT_TRUE(p.call("plugin:fs|watch", R"({"paths": ["notes"], "options": {"baseDir": "AppData"}, "onEvent": 1})").ok);
  EXPECT_EQ(p.watcher->watched(), (std::vector<std::vector<fs::path>>{{notes}}));
}

TEST_F(FileWatches, UnwatchOrClosingEndsAWatch) {
  auto first = p.call("plugin:fs|watch", watch_args({notes}, "{}", "1"));
  auto second = p.call("plugin:fs|watch", watch_args({notes}, R"({"delayMs": 100})", "2"));
  murmex::test_support::write_file(notes / "n.txt", "note");
  auto file = p.call("plugin:fs|read_text_file_lines", R"({"path": "notes/n.txt", "options": {"baseDir": "AppData"}})");
  ASSERT_TRUE(first.ok && second.ok && file.ok) << first.text << second.text << file.text;
  p.watcher->change({FileChangeKind::Create, false, {notes / "a.txt"}});  // held by the second
  const std::tuple<std::string, std::string, ReplyBody> steps[] = {
      {"plugin:fs|unwatch", R"({"rid": )" + first.text + "}", ReplyBody::success("null")},
      {"plugin:resources|close", R"({"rid": )" + second.text + "}", ReplyBody::success("null")},
      {"plugin:fs|unwatch", R"({"rid": )" + first.text + "}", ReplyBody::failure("resource id " + first.text + " is invalid")},
      {"plugin:fs|unwatch", R"({"rid": 999})", ReplyBody::failure("resource id 999 is invalid")},
      {"plugin:fs|unwatch", "{}", ReplyBody::failure("command plugin:fs|unwatch missing required key rid")},
  };
  for (const auto& [key, args, reply] : steps) EXPECT_EQ(p.call(key, args), reply) << key << " " << args;
  EXPECT_TRUE(p.watcher->watched().empty());
  p.watcher->change({FileChangeKind::Modify, false, {notes / "a.txt"}});
  p.clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(received("main", 1).size(), 1u);  // the one change before the end
  EXPECT_TRUE(received("main", 2).empty());   // dropped while held
  // The page is told that each watch ended, so it lets its channel go.
  EXPECT_TRUE(ended("main", 1));
  EXPECT_TRUE(ended("main", 2));
  EXPECT_EQ(p.clock->pending_timers(), 0u);

  // Something else the page holds is not a watch to end, and stays open.
  EXPECT_EQ(p.call("plugin:fs|unwatch", R"({"rid": )" + file.text + "}"),
            ReplyBody::failure("resource id " + file.text + " is invalid"));
  EXPECT_EQ(p.call("plugin:fs|read_text_file_lines_next", R"({"rid": )" + file.text + "}"),
            ReplyBody::success(R"(["note",false])"));
}

}  // namespace
}  // namespace murmex::plugins
