// The program's URL scheme on a freedesktop.org desktop: a desktop entry of
// the program that handles x-scheme-handler/{scheme}, made the user's default
// in mimeapps.list; and the links the program is started with.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/desktop_shell.h"
#include "platform/platform.h"

namespace murmex::platform::linux_desktop {

class XdgDeepLinks final : public DeepLinks {
 public:
  // `schemes`: the program's own schemes, which tell links apart from other
  // arguments; `argv`: the program's command line as it was started.
  XdgDeepLinks(std::string identifier, std::vector<std::string> schemes, std::vector<std::string> argv,
               std::shared_ptr<const Environment> env);

  // The default handler that mimeapps.list names (the user's list first, then
  // the system's, the first installed entry of each), in the form the shell
  // compares on every system: the program (found through PATH when the
  // entry names it bare) and its arguments, each in double quotes, with the
  // link as "%1".
  std::optional<std::string> registered_command(std::string_view scheme) const override;
  // Writes $XDG_DATA_HOME/applications/{identifier}-{scheme}-handler.desktop
  // and makes it the default in $XDG_CONFIG_HOME/mimeapps.list.
  Status register_scheme(std::string_view scheme, const std::filesystem::path& program) override;
  Result<std::vector<std::string>> launch_urls() const override;
  // Nothing arrives here: the desktop opens a link by starting the program
  // with it, so a running program gets it as a second launch, through the
  // single instance.
  void on_open_urls(std::function<void(std::vector<std::string> urls)> handler) override;

 private:
  std::string identifier_;
  std::vector<std::string> schemes_;
  std::vector<std::string> argv_;
  std::shared_ptr<const Environment> env_;
};

}  // namespace murmex::platform::linux_desktop
