// The program's own icon for its windows (title bar, task bar, window
// switcher): 16 x 16 pixels drawn when the program is compiled and kept in
// its constant data.
#pragma once

#include "platform/window_host.h"

namespace murmex::webui {

// A rounded square in the accent green bearing a white mark: a short stroke
// from the upper right down to a round dot near the lower-left corner.
platform::WindowIcon window_icon();

}  // namespace murmex::webui
