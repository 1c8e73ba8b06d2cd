// The Linux build without a graphical back end: the desktop program cannot
// run, and says whether that is for want of a display or of the back end.
#include <cstdlib>

#include "platform/desktop_platform.h"

namespace murmex::platform {
namespace {

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

Result<Platform> make_desktop_platform(std::string_view) {
  if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY"))
    return Error{"no display: the desktop program needs a graphical session (DISPLAY or WAYLAND_DISPLAY)"};
  return Error{"the desktop back end is not built"};
}

}  // namespace murmex::platform
