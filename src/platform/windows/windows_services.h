// The Windows back ends of this folder put into the platform bundle: those of
// the user's session, which the command line has too, and those of the
// desktop (input, clipboard, hotkeys, links, start at login), which need the
// desktop's main thread.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/desktop_platform.h"
#include "platform/platform.h"
#include "platform/windows/windows_global_shortcuts.h"

namespace murmex::platform::windows {

// The registry, the secrets sealed for the user under `identifier`, the
// interface languages, the microphones and speakers.
void add_session_services(Platform& platform, std::string_view identifier);

// The clipboard, key synthesis, low-level hooks, raw input, window focus, UI
// Automation, global shortcuts (their callbacks run through `post` on the
// main thread), the URL scheme and the start at login (both naming the
// running program, `program_name` the login entry's name). Fails when the system refuses one of their threads or hooks.
Status add_desktop_input_services(Platform& platform, const DesktopLaunch& launch, std::string_view program_name,
                                  PostToMain post);

}  // namespace murmex::platform::windows
