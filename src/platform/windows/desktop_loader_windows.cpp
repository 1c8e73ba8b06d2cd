// The desktop program's platform on Windows. Its window, web view and tray
// back end is not part of this build yet: the desktop start says so, and the
// command line (which needs none of it) runs as everywhere.
#include "platform/desktop_platform.h"

namespace murmex::platform {

Result<Platform> make_desktop_platform(const DesktopLaunch& /*launch*/) {
  return make_error(
      "the desktop is not available in this Windows build yet (no window, web view or tray back end); the "
      "command line runs without it: murmex --help");
}

}  // namespace murmex::platform
