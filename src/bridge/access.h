// The access check point: which page may call which command. Calls are
// accepted only from the program's own pages; plugin commands
// ("plugin:<plugin>|<command>") pass the window access table, and the
// program's own commands pass it too when the table asks for that.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::bridge {

// Where the calling page comes from. Only a transport that knows the page is
// one of the program's own says so: an origin nobody set is a remote one.
struct PageOrigin {
  bool local = false;  // one of the program's own pages, served by the program
  std::string url;     // the page's address when it is not local

  static PageOrigin own_page() { return {true, {}}; }
  static PageOrigin remote(std::string address) { return {false, std::move(address)}; }
};

// One grant of one command.
struct AccessEntry {
  bool local = true;                 // granted to local pages; a grant to remote pages never applies
  std::string remote_url;            // the address pattern of a grant to remote pages
  std::vector<std::string> windows;  // glob patterns matched against the window label
  std::vector<std::string> webviews; // glob patterns matched against the web view label
  std::optional<std::uint64_t> scope_id;
  bool operator==(const AccessEntry&) const = default;
};

// One scope value: a JSON object with a single member naming what the plugin
// checks ({"path": "$APPDATA/**/*"}, {"url": "https://*"}).
struct ScopeValue {
  std::string key;
  std::string value;
  bool operator==(const ScopeValue&) const = default;
};

struct ScopeRecord {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
  bool operator==(const ScopeRecord&) const = default;
};

// Which window may call which of the program's own commands. The overlays'
// pages are small and reach native code for a handful of things only; a page
// that was made to misbehave there must not reach everything the main window
// can (delete the history, change the settings, run downloads). Windows in
// `every_command` may call all of them, a window in `by_window` only the names
// listed for it, any other window none.
struct OwnCommandGate {
  std::vector<std::string> every_command;
  std::map<std::string, std::vector<std::string>, std::less<>> by_window;
  bool operator==(const OwnCommandGate&) const = default;
};

struct CommandAccessTable {
  std::map<std::string, std::vector<AccessEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<AccessEntry>, std::less<>> denied;
  std::map<std::uint64_t, ScopeRecord> command_scopes;
  std::map<std::string, ScopeRecord, std::less<>> global_scopes;  // by plugin name
  // The table's own rows apply to the program's own commands too.
  bool check_own_commands = false;
  // The per-window gate on the program's own commands; none: not gated.
  std::optional<OwnCommandGate> own_commands;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

// Glob matching of labels and addresses: `*` any run of characters, `?` one
// character, everything else literally.
bool glob_match(std::string_view pattern, std::string_view text);

// The entries that let this page call `key`, or "Command {key} not allowed by ACL".
// A call from a page that is not the program's own is refused whatever the
// table says: only the program's own pages reach native code.
Result<std::vector<AccessEntry>> resolve_access(const CommandAccessTable& table, std::string_view key,
                                                std::string_view window, std::string_view webview,
                                                const PageOrigin& origin);

std::string not_allowed_text(std::string_view key);

// Whether the page in `window` may call the program's own command `name`;
// "Command {name} not allowed by ACL" otherwise.
Status check_own_command(const OwnCommandGate& gate, std::string_view name, std::string_view window);

// The scope values that apply to a call of `plugin` that passed the gate with
// `entries`: the plugin's global scope, then the scopes the entries name.
ScopeRecord scopes_for(const CommandAccessTable& table, std::string_view plugin, const std::vector<AccessEntry>& entries);

}  // namespace murmex::bridge
