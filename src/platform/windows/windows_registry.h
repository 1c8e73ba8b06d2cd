// The Windows registry: reading any value (Registry), and the per-user keys
// the program writes itself: its URL scheme under HKCU\Software\Classes and
// its start at login under HKCU\...\CurrentVersion\Run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/desktop_shell.h"
#include "platform/registry.h"

namespace murmex::platform::windows {

class WindowsRegistry final : public Registry {
 public:
  Result<std::optional<RegistryValue>> read_value(RegistryRoot root, std::string_view subkey,
                                                  std::string_view value_name) const override;
};

// The command line the shell runs for a link or a login: the program in
// double quotes, then each argument in double quotes ("%1" for the link).
std::string quoted_command(const std::filesystem::path& program, const std::vector<std::string>& args);

class WindowsDeepLinks final : public DeepLinks {
 public:
  // `schemes`: the program's own, which tell links apart from other
  // arguments; `argv`: the program's command line as it was started.
  WindowsDeepLinks(std::vector<std::string> schemes, std::vector<std::string> argv);

  // The open command of HKCU\Software\Classes\{scheme}, else of the machine's
  // HKLM\Software\Classes\{scheme}.
  std::optional<std::string> registered_command(std::string_view scheme) const override;
  // The scheme's key for the current user: "URL:{scheme}", the empty "URL
  // Protocol" value that makes it a scheme, and shell\open\command.
  Status register_scheme(std::string_view scheme, const std::filesystem::path& program) override;
  Result<std::vector<std::string>> launch_urls() const override;
  // Nothing arrives here: the shell opens a link by starting the program
  // with it, so a running program gets it as a second launch.
  void on_open_urls(std::function<void(std::vector<std::string> urls)> handler) override;

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> argv_;
};

// Starting at login: the value `name` of HKCU\...\CurrentVersion\Run runs
// `program`. The system's own switch for it (Task Manager's, under
// Explorer\StartupApproved\Run) counts: an entry switched off there is not
// enabled, and enabling switches it on again.
class WindowsAutostart final : public Autostart {
 public:
  WindowsAutostart(std::string name, std::filesystem::path program);
  Result<bool> is_enabled() const override;
  Status enable() override;
  Status disable() override;

 private:
  std::string name_;
  std::filesystem::path program_;
};

}  // namespace murmex::platform::windows
