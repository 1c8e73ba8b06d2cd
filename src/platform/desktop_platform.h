// The platform bundle of the windowed program: the system's services with
// the desktop shell (windows and web views, tray, event loop, single
// instance, links, start at login) of this system's graphical back end. An
// error says why the desktop cannot be had here.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/platform.h"

namespace murmex::platform {

Result<Platform> make_desktop_platform(std::string_view identifier);

}  // namespace murmex::platform
