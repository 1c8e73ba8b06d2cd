#include "platform/linux/xdg_deep_links_posix.h"

#include <unistd.h>

#include <utility>

#include <fmt/core.h>

#include "platform/atomic_file.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/xdg_desktop_entry_posix.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultsGroup = "Default Applications";
constexpr std::string_view kEntryGroup = "Desktop Entry";

std::string mime_type_of(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

// The folders that hold desktop entries, the user's first.
std::vector<fs::path> application_folders(const Environment& env) {
  auto folders =
      xdg_search_folders(env, "XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  for (auto& folder : folders) folder /= "applications";
  return folders;
}

// A program named without a folder is looked for the way a launcher runs it.
fs::path resolve_program(const fs::path& program, const Environment& env) {
  if (program.native().find('/') != std::string::npos) return program;
  auto search = env.get("PATH");
  if (!search) return program;
  std::string_view rest = *search;
  while (true) {
    auto colon = rest.find(':');
    fs::path folder(std::string(rest.substr(0, colon)));
    if (folder.is_absolute()) {
      fs::path candidate = folder / program;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return program;
}

// The command of the installed desktop entry `id`; none when no folder has
// it, the first one found hides it, or it has no usable Exec line.
std::optional<std::string> command_of_entry(std::string_view id, const Environment& env) {
  if (id.find('/') != std::string_view::npos || id == "." || id == "..") return std::nullopt;
  for (const auto& folder : application_folders(env)) {
    auto text = read_small_config_file(folder / std::string(id));
    if (!text || !*text) continue;
    // The first entry of an id masks those of later folders, also when it is unusable.
    auto values = read_key_file_group(**text, kEntryGroup);
    if (auto hidden = values.find("Hidden"); hidden != values.end() && hidden->second == "true") return std::nullopt;
    auto exec = values.find("Exec");
    if (exec == values.end()) return std::nullopt;
    auto arguments = split_exec(exec->second, "%1");
    if (!arguments || arguments->empty()) return std::nullopt;
    std::string command = "\"" + resolve_program((*arguments)[0], env).native() + "\"";
    for (std::size_t i = 1; i < arguments->size(); ++i) command += " \"" + (*arguments)[i] + "\"";
    return command;
  }
  return std::nullopt;
}

}  // namespace

XdgDeepLinks::XdgDeepLinks(std::string identifier, std::vector<std::string> schemes, std::vector<std::string> argv,
                           std::shared_ptr<const Environment> env)
    : identifier_(std::move(identifier)), schemes_(std::move(schemes)), argv_(std::move(argv)), env_(std::move(env)) {}

std::optional<std::string> XdgDeepLinks::registered_command(std::string_view scheme) const {
  auto checked = checked_url_scheme(scheme);
  if (!checked) return std::nullopt;
  const std::string mime_type = mime_type_of(*checked);
  // The lists are read in the order the desktop reads them: configuration
  // folders, then the older place beside the desktop entries.
  auto lists = xdg_search_folders(*env_, "XDG_CONFIG_HOME", ".config", "XDG_CONFIG_DIRS", "/etc/xdg");
  for (auto& folder : application_folders(*env_)) lists.push_back(std::move(folder));
  for (const auto& folder : lists) {
    auto text = read_small_config_file(folder / "mimeapps.list");
    if (!text || !*text) continue;
    auto defaults = read_key_file_group(**text, kDefaultsGroup);
    auto listed = defaults.find(mime_type);
    if (listed == defaults.end()) continue;
    std::string_view ids = listed->second;
    while (!ids.empty()) {
      auto semicolon = ids.find(';');
      std::string_view id = ids.substr(0, semicolon);
      if (!id.empty()) {
        if (auto command = command_of_entry(id, *env_)) return command;
      }
      if (semicolon == std::string_view::npos) break;
      ids.remove_prefix(semicolon + 1);
    }
  }
  return std::nullopt;
}

Status XdgDeepLinks::register_scheme(std::string_view scheme, const fs::path& program) {
  auto checked = checked_url_scheme(scheme);
  if (!checked) return std::move(checked).take_error();
  if (!program.is_absolute()) return make_error("the program path {} is not absolute", program.string());
  auto name = identifier_folder(identifier_);
  if (!name) return std::move(name).take_error();
  auto data_home = xdg_base(*env_, "XDG_DATA_HOME", ".local/share");
  if (!data_home) return std::move(data_home).take_error();
  auto config_home = xdg_base(*env_, "XDG_CONFIG_HOME", ".config");
  if (!config_home) return std::move(config_home).take_error();

  const std::string id = fmt::format("{}-{}-handler.desktop", name->native(), *checked);
  const std::string entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nMimeType={};\nNoDisplay=true\nTerminal=false\n",
      escape_key_file_value(program.filename().native()),
      escape_key_file_value(quote_exec_argument(program.native()) + " %u"), mime_type_of(*checked));
  if (auto written = write_file_atomically(*data_home / "applications" / id, entry); !written) return written;

  const fs::path list = *config_home / "mimeapps.list";
  auto text = read_small_config_file(list);
  if (!text) return std::move(text).take_error();
  return write_file_atomically(list,
                               set_key_file_value(text->value_or(""), kDefaultsGroup, mime_type_of(*checked), id));
}

Result<std::vector<std::string>> XdgDeepLinks::launch_urls() const { return links_among(argv_, schemes_); }

void XdgDeepLinks::on_open_urls(std::function<void(std::vector<std::string> urls)>) {}

}  // namespace murmex::platform::linux_desktop
