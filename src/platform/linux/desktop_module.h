// The desktop back end (GTK, WebKitGTK, AppIndicator, X11, PulseAudio) is a
// module of the program, libmurmex_desktop.so beside the executable, loaded
// only when the desktop program starts: a headless run, or a launch that only
// hands its command line to the running instance, never maps those libraries.
// The module takes the program's own code (logging, threads, the platform's
// shared parts) from the executable, so that code exists once in the process.
#pragma once

#include <string>

#include "platform/desktop_platform.h"

namespace murmex::platform::linux_desktop {

// The module's base name (shared_library_file_name gives its file name).
inline constexpr const char* kDesktopModuleName = "murmex_desktop";
// Its one export: starts GTK on the calling thread and puts the desktop's
// services into `platform`, which already holds the system's and the
// session's. False with `error` set when the desktop cannot be had here.
inline constexpr const char* kDesktopModuleEntry = "murmex_install_desktop";
using InstallDesktop = bool(const DesktopLaunch* launch, Platform* platform, std::string* error) noexcept;

}  // namespace murmex::platform::linux_desktop
