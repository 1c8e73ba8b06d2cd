// The access check point: own pages only; plugin commands pass the window
// access table; own commands skip it unless the table asks for them, and pass
// the per-window gate when there is one.
#include "bridge/access.h"

#include <gtest/gtest.h>

#include "bridge/testing/bridge_fixture.h"
#include "bridge/testing/test_commands.h"

namespace murmex::bridge {
namespace {

const std::vector<std::string> kAllWindows = {"main", "recording_overlay", "review_overlay"};

AccessEntry grant(std::vector<std::string> windows) { return AccessEntry{true, {}, std::move(windows), {}, std::nullopt}; }

// A few rows in the shape of the program's table.
CommandAccessTable sample_table() {
  CommandAccessTable table;
  table.allowed["plugin:autostart|is_enabled"] = {grant({"main"}), grant({"main"}), grant({"main"})};
  table.allowed["plugin:updater|check"] = {grant(kAllWindows), grant({"main"})};
  table.allowed["plugin:fs|read_file"] = {grant(kAllWindows), grant(kAllWindows)};
  table.allowed["plugin:global-shortcut|register"] = {grant(kAllWindows)};
  return table;
}

TEST(Access, DecidesEachCallFromTheTable) {
  struct Case {
    std::string key;
    std::string window;
    PageOrigin origin;
    std::optional<std::size_t> entries;  // none: refused
  };
  const Case cases[] = {
      {"plugin:autostart|is_enabled", "main", PageOrigin::own_page(), 3},
      {"plugin:autostart|is_enabled", "recording_overlay", PageOrigin::own_page(), std::nullopt},
      {"plugin:autostart|is_enabled", "review_overlay", PageOrigin::own_page(), std::nullopt},
      {"plugin:updater|check", "review_overlay", PageOrigin::own_page(), 1},
      {"plugin:updater|check", "main", PageOrigin::own_page(), 2},
      {"plugin:fs|read_file", "recording_overlay", PageOrigin::own_page(), 2},
      {"plugin:fs|write_file", "main", PageOrigin::own_page(), std::nullopt},
      {"plugin:global-shortcut|register", "main", PageOrigin::own_page(), 1},
      {"plugin:global-shortcut|register_all", "main", PageOrigin::own_page(), std::nullopt},
      {"plugin:os|locale", "main", PageOrigin::own_page(), std::nullopt},
      // A window of another label, and pages from elsewhere, get nothing.
      {"plugin:fs|read_file", "settings_popup", PageOrigin::own_page(), std::nullopt},
      {"plugin:fs|read_file", "main", PageOrigin::remote("https://example.invalid/"), std::nullopt},
  };
  const auto table = sample_table();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " from " + c.window);
    auto resolved = resolve_access(table, c.key, c.window, c.window, c.origin);
    if (c.entries) {
      ASSERT_TRUE(resolved.ok()) << resolved.error();
      EXPECT_EQ(resolved->size(), *c.entries);
    } else {
      ASSERT_FALSE(resolved.ok());
      EXPECT_EQ(resolved.error(), "Command " + c.key + " not allowed by ACL");
    }
  }
  // A refusal row wins over a grant.
  auto denying = table;
  denying.denied["plugin:updater|check"] = {grant({"main"})};
  EXPECT_FALSE(resolve_access(denying, "plugin:updater|check", "main", "main", PageOrigin::own_page()).ok());
}

TEST(Access, OwnCommandsSkipTheTableButOnlyOwnPagesReachThem) {
  test_support::BridgeFixture f(test_support::test_command_table(), sample_table());
  auto call = [&](std::string name, std::string window, PageOrigin origin) {
    return f.pages->call(PageCall{std::move(name), Arguments::parse(R"({"text": "x"})").value(), {window, window}, std::move(origin)})
        .recv()
        .value();
  };
  // Not in the table, still callable from every window of the program.
  EXPECT_EQ(call("echo_text", "review_overlay", PageOrigin::own_page()), ReplyBody::success(R"("x")"));
  EXPECT_EQ(call("echo_text", "main", PageOrigin::remote("https://example.invalid/")),
            ReplyBody::failure("Command echo_text not allowed by ACL"));
  // Without a plugin table a plugin command that passes the gate finds nothing to run.
  EXPECT_EQ(call("plugin:updater|check", "main", PageOrigin::own_page()), ReplyBody::failure("Command plugin:updater|check not found"));
  EXPECT_EQ(call("plugin:autostart|is_enabled", "recording_overlay", PageOrigin::own_page()),
            ReplyBody::failure("Command plugin:autostart|is_enabled not allowed by ACL"));

  auto strict = sample_table();
  strict.check_own_commands = true;
  strict.allowed["echo_text"] = {grant({"main"})};
  test_support::BridgeFixture g(test_support::test_command_table(), strict);
  auto strict_call = [&](std::string name, std::string window) {
    return g.pages->call_and_wait(std::move(name), R"({"text": "x"})", std::move(window));
  };
  EXPECT_EQ(strict_call("echo_text", "main"), ReplyBody::success(R"("x")"));
  EXPECT_EQ(strict_call("echo_text", "review_overlay"), ReplyBody::failure("Command echo_text not allowed by ACL"));
  EXPECT_EQ(strict_call("divide", "main"), ReplyBody::failure("Command divide not allowed by ACL"));
}

TEST(Access, PluginCommandsRunOnlyAfterTheGateWithTheEntriesThatLetThemThrough) {
  auto ran = std::make_shared<std::vector<std::string>>();
  auto plugins = std::make_shared<PluginCommandTable>();
  for (std::string key : {"plugin:updater|check", "plugin:autostart|is_enabled", "plugin:os|locale"})
    ASSERT_TRUE(plugins->add(key, [ran](CommandInvocation&& call) {
      ran->push_back(call.name + " " + call.window.window + " " + std::to_string(call.access.size()));
      call.reply.ok("true");
    }).ok());
  EXPECT_FALSE(plugins->add("plugin:updater|check", [](CommandInvocation&&) {}).ok());
  EXPECT_FALSE(plugins->add("updater|check", [](CommandInvocation&&) {}).ok());

  test_support::BridgeFixture f(test_support::test_command_table(), sample_table(), plugins);
  const std::tuple<std::string, std::string, ReplyBody> cases[] = {
      {"plugin:updater|check", "main", ReplyBody::success("true")},
      {"plugin:updater|check", "review_overlay", ReplyBody::success("true")},
      {"plugin:autostart|is_enabled", "recording_overlay", ReplyBody::failure("Command plugin:autostart|is_enabled not allowed by ACL")},
      // Served by the table but granted to no window.
      {"plugin:os|locale", "main", ReplyBody::failure("Command plugin:os|locale not allowed by ACL")},
      // Granted but served by nothing.
      {"plugin:fs|read_file", "main", ReplyBody::failure("Command plugin:fs|read_file not found")},
  };
  for (const auto& [key, window, reply] : cases) EXPECT_EQ(f.pages->call_and_wait(key, "{}", window), reply) << key << " from " << window;
  const std::vector<std::string> expected = {"plugin:updater|check main 2", "plugin:updater|check review_overlay 1"};
  EXPECT_EQ(*ran, expected);
}

TEST(Access, OwnCommandsPassThePerWindowGate) {
  auto table = sample_table();
  table.own_commands = OwnCommandGate{{"main"}, {{"recording_overlay", {"echo_text"}}, {"review_overlay", {}}}};
  test_support::BridgeFixture f(test_support::test_command_table(), table);
  const std::tuple<std::string, std::string, ReplyBody> cases[] = {
      {"echo_text", "main", ReplyBody::success(R"("x")")},
      {"where_am_i", "main", ReplyBody::success(R"("main")")},
      {"echo_text", "recording_overlay", ReplyBody::success(R"("x")")},
      {"where_am_i", "recording_overlay", ReplyBody::failure("Command where_am_i not allowed by ACL")},
      {"echo_text", "review_overlay", ReplyBody::failure("Command echo_text not allowed by ACL")},
      // A window the gate does not name reaches nothing, a name nothing serves
      // is not found from any window, and the gate leaves plugin commands to
      // the table.
      {"echo_text", "settings_popup", ReplyBody::failure("Command echo_text not allowed by ACL")},
      {"no_such_command", "recording_overlay", ReplyBody::failure("Command no_such_command not found")},
      {"no_such_command", "settings_popup", ReplyBody::failure("Command no_such_command not found")},
      {"no_such_command", "main", ReplyBody::failure("Command no_such_command not found")},
      {"plugin:fs|read_file", "review_overlay", ReplyBody::failure("Command plugin:fs|read_file not found")},
  };
  for (const auto& [name, window, reply] : cases)
    EXPECT_EQ(f.pages->call_and_wait(name, R"({"text": "x"})", window), reply) << name << " from " << window;
}

TEST(Access, ScopesComeFromThePluginAndTheEntries) {
  CommandAccessTable table;
  table.global_scopes["fs"] = ScopeRecord{{{"path", "$APPDATA"}}, {{"path", "$APPDATA/secret"}}};
  table.command_scopes[7] = ScopeRecord{{{"path", "$RESOURCE"}}, {}};
  AccessEntry scoped = grant({"main"});
  scoped.scope_id = 7;
  auto scopes = scopes_for(table, "fs", {grant({"main"}), scoped});
  EXPECT_EQ(scopes, (ScopeRecord{{{"path", "$APPDATA"}, {"path", "$RESOURCE"}}, {{"path", "$APPDATA/secret"}}}));
  EXPECT_EQ(scopes_for(table, "opener", {scoped}), (ScopeRecord{{{"path", "$RESOURCE"}}, {}}));
  EXPECT_EQ(scopes_for(table, "opener", {grant({"main"})}), ScopeRecord{});
}

TEST(Access, LabelPatterns) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"main", "main", true},          {"main", "main2", false},       {"main", "mai", false},
      {"*", "", true},                 {"*", "anything", true},        {"review_*", "review_overlay", true},
      {"review_*", "recording", false}, {"m?in", "main", true},        {"m?in", "min", false},
      {"*_overlay", "recording_overlay", true}, {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false},
      {"", "", true},                  {"", "x", false},
  };
  for (auto [pattern, text, expected] : cases) EXPECT_EQ(glob_match(pattern, text), expected) << pattern << " ~ " << text;
}

}  // namespace
}  // namespace murmex::bridge
