// Starting the program when the user logs in: the desktop shell's autostart
// facility (a Run entry on Windows, an autostart entry of the desktop on Linux).
#pragma once

#include "common/result.h"

namespace murmex::platform {

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;
  // Adds (true) or removes (false) the program's entry; removing an entry that
  // is not there succeeds.
  virtual Status set_enabled(bool enabled) = 0;
};

}  // namespace murmex::platform
