// The keyboard, clipboard and focus services of an X11 desktop, for the
// windowed program's platform bundle. A service the server cannot give (an
// extension missing) keeps its "not available" stand-in, and the log says why.
#pragma once

#include <string>

#include "platform/linux/x11/x11_global_shortcuts.h"
#include "platform/platform.h"

namespace murmex::platform::x11 {

// Puts the X11 services into `platform`, all on `display` (empty: $DISPLAY);
// shortcut callbacks go to the main thread through `post`.
void install_x11_services(Platform& platform, const std::string& display, PostToMain post);

}  // namespace murmex::platform::x11
