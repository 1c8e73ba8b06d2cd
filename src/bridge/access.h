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

// Where the calling page comes from.
struct PageOrigin {
  bool local = true;   // one of the program's own pages, served by the program
  std::string url;     // the page's address when it is not local

  static PageOrigin own_page() { return {}; }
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

struct CommandAccessTable {
  std::map<std::string, std::vector<AccessEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<AccessEntry>, std::less<>> denied;
  bool check_own_commands = false;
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

}  // namespace murmex::bridge
