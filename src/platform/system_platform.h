// The platform services of the operating system the program is built for.
// Which back end that is stays inside the platform layer: the program's
// start-up asks for it here instead of naming the back end.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace murmex::platform {

// The system's services over the real process environment; secrets are keyed
// per application `identifier`.
Platform make_system_platform(std::string_view identifier);

}  // namespace murmex::platform
