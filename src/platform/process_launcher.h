// Starting other programs and handing addresses to the system's handlers. No
// command interpreter is ever involved, so no text is parsed as a command.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `program` directly with `args` as separate arguments and does not
  // wait for it. A relative program path is refused. Success means only that
  // the process started.
  virtual Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
  // Hands `uri` to the handler the system has registered for its scheme (the
  // shell's URI launch on Windows, so "ms-settings:" opens the Settings app)
  // and does not wait. Success means only that the handler was started.
  virtual Status open_uri(std::string_view uri) = 0;
};

}  // namespace murmex::platform
