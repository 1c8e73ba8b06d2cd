// The program's access table against its golden file
// (tests/fixtures/webui/access_table.txt): every plugin command key with its
// entries, the scopes, the own commands of each overlay, and the sizes of the
// plugins' permission manifests; then, window by window, what its pages may
// call and what they are refused.
#include "plugins/access_table.h"

#include <algorithm>
#include <filesystem>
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

// The program's own commands the table lets `window` call.
const std::vector<std::string>& own_commands_of(std::string_view window) {
  static const std::vector<std::string> none;
  const auto& gate = command_access_table().own_commands;
  if (!gate) return none;
  auto found = gate->by_window.find(window);
  return found == gate->by_window.end() ? none : found->second;
}

TEST(AccessTable, OverlayCommandsAreCommandsOfTheProgram) {
  const auto& commands = commands::program_command_table();
  for (auto window : {kRecordingOverlay, kReviewOverlay}) {
    ASSERT_FALSE(own_commands_of(window).empty()) << window;
    for (const auto& name : own_commands_of(window))
      EXPECT_NE(commands.find(name), nullptr) << name << " is no command of the program";
  }
}

// How the program's table decides a call of `name` from a page of `window`:
// plugin commands by their grants, the program's own by the per-window gate.
Status decide(const std::string& name, const std::string& window) {
  const auto& table = command_access_table();
  if (!name.starts_with(bridge::kPluginPrefix)) return bridge::check_own_command(*table.own_commands, name, window);
  auto entries = bridge::resolve_access(table, name, window, window, bridge::PageOrigin::own_page());
  if (!entries) return Error{entries.error()};
  return {};
}

// Every plugin command the table grants `window`.
std::vector<std::string> granted_to(const std::string& window) {
  std::vector<std::string> keys;
  for (const auto& [key, entries] : command_access_table().allowed)
    for (const auto& entry : entries)
      if (std::find(entry.windows.begin(), entry.windows.end(), window) != entry.windows.end()) {
        keys.push_back(key);
        break;
      }
  return keys;
}

void expect_refused(const std::vector<std::string>& names, const std::string& window) {
  for (const auto& name : names) {
    auto decision = decide(name, window);
    ASSERT_FALSE(decision.ok()) << name << " from " << window;
    EXPECT_EQ(decision.error(), "Command " + name + " not allowed by ACL") << name << " from " << window;
  }
}

// What the overlays' pages never call, from every group a page could do harm
// with: the data folder's bytes, stores, addresses, the program's life, the
// updater, dialogs, system-wide hotkeys, start at login, the tray and menus;
// and the system's locale, which their pages do ask for and no window is given.
const std::vector<std::string> kNoOverlayCalls = {
    "plugin:fs|read_file", "plugin:fs|read_dir", "plugin:fs|watch", "plugin:store|load", "plugin:store|set",
    "plugin:store|save", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:process|exit",
    "plugin:process|restart", "plugin:updater|check", "plugin:updater|download_and_install", "plugin:updater|install",
    "plugin:dialog|open", "plugin:dialog|ask", "plugin:global-shortcut|register", "plugin:autostart|enable",
    "plugin:autostart|is_enabled", "plugin:tray|new", "plugin:menu|popup", "plugin:image|from_path",
    "plugin:path|resolve_directory", "plugin:app|version", "plugin:webview|internal_toggle_devtools",
    "plugin:window|set_always_on_top", "plugin:window|set_focus", "plugin:window|outer_position",
    "plugin:os|locale", "delete_history_entry", "change_binding"};

// The recording overlay's page hears the program's events, asks the main
// window to open a section, hides its own window, and nothing more.
TEST(AccessTable, TheRecordingOverlayHoldsOnlyWhatItsPageCalls) {
  const std::string window(kRecordingOverlay);
  EXPECT_EQ(granted_to(window), (std::vector<std::string>{"plugin:event|emit", "plugin:event|listen",
                                                          "plugin:event|unlisten", "plugin:window|hide"}));
  for (const auto& name : granted_to(window)) EXPECT_TRUE(decide(name, window).ok()) << name;
  for (const auto& name : own_commands_of(window)) EXPECT_TRUE(decide(name, window).ok()) << name;
  expect_refused(kNoOverlayCalls, window);
  // The review overlay's own window commands are not the recording overlay's.
  expect_refused({"plugin:window|set_size", "plugin:window|start_dragging", "plugin:event|emit_to", "apply_review_result"},
                 window);
}

// The review overlay's page hears the program's events, fits its window to
// the card, moves it by the header, and nothing more.
TEST(AccessTable, TheReviewOverlayHoldsOnlyWhatItsPageCalls) {
  const std::string window(kReviewOverlay);
  EXPECT_EQ(granted_to(window), (std::vector<std::string>{"plugin:event|listen", "plugin:event|unlisten",
                                                          "plugin:window|set_size", "plugin:window|start_dragging"}));
  for (const auto& name : granted_to(window)) EXPECT_TRUE(decide(name, window).ok()) << name;
  for (const auto& name : own_commands_of(window)) EXPECT_TRUE(decide(name, window).ok()) << name;
  expect_refused(kNoOverlayCalls, window);
  expect_refused({"plugin:event|emit", "plugin:window|hide", "cancel_operation"}, window);
}

// The main window keeps every grant: what its pages call, and the rest of the
// shell's plugins the program serves. What no window is granted stays refused.
TEST(AccessTable, TheMainWindowKeepsWhatItsPagesCall) {
  const std::string window(kMainWindow);
  const std::string calls[] = {
      // The main window's pages, by what they call.
      "plugin:app|version", "plugin:dialog|ask", "plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url",
      "plugin:process|restart", "plugin:updater|check", "plugin:updater|download_and_install", "plugin:window|hide",
      "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|is_maximized", "plugin:window|set_size",
      "plugin:window|set_min_size", "plugin:window|set_resizable", "plugin:window|set_always_on_top",
      "plugin:window|start_dragging",
      // The rest of the shell's grants.
      "plugin:autostart|enable", "plugin:autostart|is_enabled", "plugin:fs|read_file", "plugin:store|load",
      "plugin:global-shortcut|register", "plugin:menu|new", "plugin:tray|new", "delete_history_entry", "change_binding"};
  for (const auto& name : calls) EXPECT_TRUE(decide(name, window).ok()) << name;
  EXPECT_EQ(granted_to(window).size(), command_access_table().allowed.size());
  expect_refused({"plugin:window|create", "plugin:window|close", "plugin:fs|write_file", "plugin:fs|remove",
                  "plugin:fs|mkdir", "plugin:fs|size", "plugin:os|locale", "plugin:clipboard-manager|read_text",
                  "plugin:deep-link|get_current", "plugin:log|log", "plugin:global-shortcut|register_all"},
                 window);
}

// A window the program did not make may call nothing; through the bridge the
// gate comes before the lookup, so an overlay learns nothing about commands it
// may not call.
TEST(AccessTable, GatesEveryOtherWindowAndComesBeforeThePluginLookup) {
  expect_refused({"plugin:window|hide", "plugin:event|listen", "get_app_settings"}, "some_other_window");
  test_support::PluginPages pages(test_support::Gate::Program);
  // Not in the pages' test table: a name nothing serves is not found, from
  // any window.
  for (const char* window : {"recording_overlay", "main"})
    EXPECT_EQ(pages.call("delete_history_entry", R"({"id": 1})", window),
              bridge::ReplyBody::failure("Command delete_history_entry not found"))
        << window;
  EXPECT_EQ(pages.call("plugin:store|load", R"({"path": "prefs.json"})", "review_overlay"),
            bridge::ReplyBody::failure("Command plugin:store|load not allowed by ACL"));
  EXPECT_FALSE(std::filesystem::exists(pages.app_data / "page_stores"));
}

}  // namespace
}  // namespace murmex::plugins
