// Desktop entries and the other key files of the freedesktop.org rules
// (mimeapps.list): reading a group's values, changing one key without
// disturbing the rest of the file, and the quoting of an Exec line, which the
// URL scheme and the login entry both write and read back.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/platform.h"

namespace murmex::platform::linux_desktop {

// The values of group `group` ("Desktop Entry"), unescaped; localised keys
// ("Name[de]") and comments are left out. Empty when the group is absent.
std::map<std::string, std::string, std::less<>> read_key_file_group(std::string_view text, std::string_view group);

// `text` with `key` in `group` set to `value` (given unescaped): the key's
// line is replaced where the group has one, added at the group's end where
// not, and the group added at the end of the file where it is missing. Every
// other line stays as it was.
std::string set_key_file_value(std::string_view text, std::string_view group, std::string_view key,
                               std::string_view value);

// A value escaped for a key file: backslash, newline, tab, carriage return,
// and a leading space, which a reader would otherwise trim.
std::string escape_key_file_value(std::string_view value);

// One argument of an Exec line, quoted so that a launcher hands it over
// unchanged: inside double quotes, with ", `, $ and \ escaped and % doubled.
std::string quote_exec_argument(std::string_view argument);

// The arguments of an (unescaped) Exec value. Field codes for files or URLs
// (%u %U %f %F) become `link_placeholder`; the other field codes are dropped
// and %% is a percent sign. None when the value breaks the quoting rules.
std::optional<std::vector<std::string>> split_exec(std::string_view exec, std::string_view link_placeholder);

// The XDG folders of one kind, most important first: the user's own folder
// (`home_variable`, else `home_fallback` under the home folder) and then the
// system folders of `dirs_variable` (a colon list; `dirs_fallback` when unset
// or empty). Relative entries are ignored, as the rules ask.
std::vector<std::filesystem::path> xdg_search_folders(const Environment& env, std::string_view home_variable,
                                                      std::string_view home_fallback, std::string_view dirs_variable,
                                                      std::string_view dirs_fallback);

// A small text file the user or the system keeps (a desktop entry, a
// mimeapps.list): its text, none when it is absent, an error when it cannot
// be read.
Result<std::optional<std::string>> read_small_config_file(const std::filesystem::path& path);

}  // namespace murmex::platform::linux_desktop
