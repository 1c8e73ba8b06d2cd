// The program's access table against its golden file
// (tests/fixtures/webui/access_table.txt): every plugin command key with its
// entries, the scopes, the own commands of each overlay, and the sizes of the
// plugins' permission manifests.
#include "plugins/access_table.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/testing/bridge_fixture.h"
#include "plugins/testing/plugin_pages.h"
#include "commands/command_table.h"
#include "common/testing/test_files.h"

namespace murmex::plugins {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// One line per fact, keyed by its first field(s) so a difference names what differs.
std::map<std::string, std::string> table_lines(const bridge::CommandAccessTable& table) {
  std::map<std::string, std::string> lines;
  for (const auto& [key, entries] : table.allowed) {
    std::vector<std::string> shown;
    for (const auto& entry : entries)
      shown.push_back((entry.local ? "" : "remote ") + join(entry.windows, ",") +
                      (entry.webviews.empty() ? "" : " webviews " + join(entry.webviews, ",")) +
                      (entry.scope_id ? " scope " + std::to_string(*entry.scope_id) : ""));
    lines[key] = join(shown, " ; ");
  }
  for (const auto& [key, entries] : table.denied) lines["denied " + key] = std::to_string(entries.size());
  for (const auto& [plugin, record] : table.global_scopes) {
    std::vector<std::string> allow, deny;
    for (const auto& value : record.allow) allow.push_back(value.key + "=" + value.value);
    for (const auto& value : record.deny) deny.push_back(value.key + "=" + value.value);
    lines["scope " + plugin] = "allow " + join(allow, " ") + " deny " + (deny.empty() ? "none" : join(deny, " "));
  }
  for (const auto& [id, record] : table.command_scopes) lines["command-scope " + std::to_string(id)] = "present";
  lines["check-own-commands"] = table.check_own_commands ? "yes" : "no";
  if (table.own_commands) {
    lines["own every-command"] = join(table.own_commands->every_command, ",");
    for (const auto& [window, names] : table.own_commands->by_window) lines["own " + window] = join(names, ",");
  }
  return lines;
}

std::map<std::string, std::string> manifest_lines() {
  std::map<std::string, std::string> lines;
  for (const auto& manifest : permission_manifests()) lines["manifest " + std::string(manifest.plugin)] = std::to_string(manifest.permissions);
  return lines;
}

// Golden lines are "<key>\t<value>"; '#' starts a comment line.
std::map<std::string, std::string> golden_lines(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    lines[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return lines;
}

TEST(AccessTable, MatchesTheGoldenFile) {
  const auto path = murmex::test_support::source_dir() / "tests/fixtures/webui/access_table.txt";
  const auto golden = golden_lines(murmex::test_support::read_file(path));
  ASSERT_FALSE(golden.empty()) << "cannot read " << path;
  auto built = table_lines(command_access_table());
  built.merge(manifest_lines());
  std::string written;
  for (const auto& [key, value] : built) written += key + "\t" + value + "\n";
  for (const auto& [key, value] : golden) {
    auto found = built.find(key);
    if (found == built.end())
      ADD_FAILURE() << "missing from the table: " << key;
    else
      EXPECT_EQ(found->second, value) << "differs: " << key;
  }
  for (const auto& [key, value] : built)
    if (!golden.count(key)) ADD_FAILURE() << "not in the golden file: " << key << "\t" << value;
  if (HasFailure()) std::cout << "The table as built:\n" << written;
}

TEST(AccessTable, OverlayCommandsAreCommandsOfTheProgram) {
  const auto& commands = commands::program_command_table();
  for (auto list : {recording_overlay_commands(), review_overlay_commands()})
    for (auto name : list) EXPECT_NE(commands.find(name), nullptr) << name << " is no command of the program";
}

// The gate as the pages meet it, through the bridge with the program's table.
TEST(AccessTable, GatesEachWindow) {
  struct Case {
    std::string name;
    std::string window;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:autostart|enable", "main", true},
      {"plugin:autostart|enable", "recording_overlay", false},
      {"plugin:autostart|is_enabled", "review_overlay", false},
      {"plugin:window|hide", "recording_overlay", true},
      {"plugin:window|set_size", "review_overlay", true},
      {"plugin:window|start_dragging", "review_overlay", true},
      {"plugin:window|create", "main", false},
      {"plugin:window|close", "main", false},
      {"plugin:fs|read_file", "review_overlay", true},
      {"plugin:fs|write_file", "main", false},
      {"plugin:fs|remove", "main", false},
      {"plugin:fs|mkdir", "main", false},
      {"plugin:fs|size", "main", false},
      {"plugin:os|locale", "main", false},
      {"plugin:clipboard-manager|read_text", "main", false},
      {"plugin:deep-link|get_current", "main", false},
      {"plugin:log|log", "main", false},
      {"plugin:global-shortcut|register_all", "main", false},
      {"plugin:updater|check", "recording_overlay", true},
      {"plugin:opener|open_url", "review_overlay", true},
      {"plugin:window|hide", "some_other_window", false},
      // The program's own commands: all from the main window, the overlays only theirs.
      {"delete_history_entry", "main", true},
      {"delete_history_entry", "recording_overlay", false},
      {"delete_history_entry", "review_overlay", false},
      {"change_binding", "review_overlay", false},
      {"cancel_operation", "recording_overlay", true},
      {"cancel_operation", "review_overlay", false},
      {"get_app_settings", "recording_overlay", true},
      {"apply_review_result", "review_overlay", true},
      {"apply_review_result", "recording_overlay", false},
      {"get_app_settings", "some_other_window", false},
  };
  const auto& table = command_access_table();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " from " + c.window);
    Status decision;
    if (c.name.starts_with(bridge::kPluginPrefix)) {
      auto entries = bridge::resolve_access(table, c.name, c.window, c.window, bridge::PageOrigin::own_page());
      if (!entries) decision = Error{entries.error()};
    } else {
      decision = bridge::check_own_command(*table.own_commands, c.name, c.window);
    }
    EXPECT_EQ(decision.ok(), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(decision.error(), "Command " + c.name + " not allowed by ACL");
    }
  }
  // Through the bridge the gate comes before the lookup: an overlay learns
  // nothing about commands it may not call.
  test_support::PluginPages pages;
  EXPECT_EQ(pages.call("delete_history_entry", R"({"id": 1})", "recording_overlay"),
            bridge::ReplyBody::failure("Command delete_history_entry not allowed by ACL"));
  EXPECT_EQ(pages.call("delete_history_entry", R"({"id": 1})", "main"),
            bridge::ReplyBody::failure("Command delete_history_entry not found"));  // not in the pages' test table
}

}  // namespace
}  // namespace murmex::plugins
