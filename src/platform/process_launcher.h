// Starting the operating system's own programs. Arguments are passed as
// separate arguments; no text is ever joined into a command line by us.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program `name` (a bare file name such as "cmd") from the
  // system's own program folder (System32 on Windows), never from the current
  // folder or the program's own, and does not wait for it. A name with a
  // folder in it is refused. Success means only that the process started.
  virtual Status spawn_system_program(std::string_view name, const std::vector<std::string>& args) = 0;
};

// Whether `name` is a bare program name: not empty, no folder separators, not "." or "..".
bool is_bare_program_name(std::string_view name);

}  // namespace murmex::platform
