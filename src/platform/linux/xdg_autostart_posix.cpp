#include "platform/linux/xdg_autostart_posix.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/core.h>

#include "platform/atomic_file.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/posix_io.h"
#include "platform/linux/xdg_desktop_entry_posix.h"

namespace murmex::platform::linux_desktop {

namespace fs = std::filesystem;

XdgAutostart::XdgAutostart(std::string identifier, std::shared_ptr<const Environment> env,
                           std::shared_ptr<const ProcessInfo> process)
    : identifier_(std::move(identifier)), env_(std::move(env)), process_(std::move(process)) {}

Result<fs::path> XdgAutostart::entry_path() const {
  auto name = identifier_folder(identifier_);
  if (!name) return name;
  auto config_home = xdg_base(*env_, "XDG_CONFIG_HOME", ".config");
  if (!config_home) return config_home;
  return *config_home / "autostart" / (name->native() + ".desktop");
}

Result<bool> XdgAutostart::is_enabled() const {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  auto text = read_small_config_file(*path);
  if (!text) return std::move(text).take_error();
  if (!*text) return false;
  auto values = read_key_file_group(**text, "Desktop Entry");
  auto hidden = values.find("Hidden");
  return hidden == values.end() || hidden->second != "true";
}

Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  auto program = process_->executable_path();
  if (!program) return std::move(program).take_error();
  // The launch at login carries no options: it starts the program as a plain
  // launch would.
  return write_file_atomically(
      *path, fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\n",
                         escape_key_file_value(program->filename().native()),
                         escape_key_file_value(quote_exec_argument(program->native()))));
}

Status XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return posix::errno_error("cannot remove", *path);
  return {};
}

}  // namespace murmex::platform::linux_desktop
