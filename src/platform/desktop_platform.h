// The platform bundle of the windowed program: the system's services with
// the desktop shell (windows and web views, tray, event loop, dialogs, single
// instance, links, start at login) of this system's graphical back end. Kept
// apart from system_platform.h so the headless path never needs a display. An
// error says why the desktop cannot be had here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/platform.h"

namespace murmex::platform {

struct DesktopLaunch {
  std::string identifier;            // "com.murmex.app"
  std::vector<std::string> argv;     // the command line the process got, program path first
  std::vector<std::string> schemes;  // the program's URL schemes ("murmex")
  std::filesystem::path working_dir;  // where the process was started
};

// Starts the graphical toolkit on the calling thread, which becomes the main
// thread; fails with a line that says why without a display. The single
// instance is claimed first, with `argv` and `working_dir`: a launch that
// hands them to the running instance starts no toolkit (the bundle's single
// instance then answers that claim with false), so a hand-over stays quick
// and needs no display.
Result<Platform> make_desktop_platform(const DesktopLaunch& launch);

}  // namespace murmex::platform
