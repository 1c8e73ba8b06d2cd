// Starting the program with the user's session on a freedesktop.org desktop:
// an entry in $XDG_CONFIG_HOME/autostart that runs the program without
// arguments.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/desktop_shell.h"
#include "platform/platform.h"

namespace murmex::platform::linux_desktop {

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::string identifier, std::shared_ptr<const Environment> env,
               std::shared_ptr<const ProcessInfo> process);

  // Whether the entry is there and not hidden (Hidden=true is how the
  // desktop's own settings switch an entry off).
  Result<bool> is_enabled() const override;
  Status enable() override;
  Status disable() override;

  // $XDG_CONFIG_HOME/autostart/{identifier}.desktop
  Result<std::filesystem::path> entry_path() const;

 private:
  std::string identifier_;
  std::shared_ptr<const Environment> env_;
  std::shared_ptr<const ProcessInfo> process_;
};

}  // namespace murmex::platform::linux_desktop
