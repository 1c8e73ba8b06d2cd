// The session services of the Linux desktop program: one running instance
// per user with second launches handed over, the URL scheme and its links,
// and the start at login. The desktop start-up builds them once. A second
// launch's whole command line, links included, reaches the program only
// through the single instance's callback, on the main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_shell.h"
#include "platform/platform.h"

namespace murmex::platform {

struct LinuxSessionServices {
  std::shared_ptr<SingleInstance> single_instance;
  std::shared_ptr<DeepLinks> deep_links;
  std::shared_ptr<Autostart> autostart;
};

// `platform` gives the environment (XDG folders, HOME, PATH, the runtime
// folder) and the program's own path; `schemes` are the program's URL
// schemes; `argv` is the command line the process was started with (program
// path first); `loop` is the main thread's event loop that second launches
// are posted to.
LinuxSessionServices make_linux_session_services(const Platform& platform, std::string_view identifier,
                                                 std::vector<std::string> schemes, std::vector<std::string> argv,
                                                 std::shared_ptr<EventLoop> loop);

}  // namespace murmex::platform
