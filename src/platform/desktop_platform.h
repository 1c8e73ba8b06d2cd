// The platform of the desktop program: the system's services plus the
// desktop shell (windows and their web views, tray, event loop, dialogs).
// Kept apart from system_platform.h so the headless path never needs a
// display.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/platform.h"

namespace murmex::platform {

Result<Platform> make_desktop_platform(std::string_view identifier);

}  // namespace murmex::platform
