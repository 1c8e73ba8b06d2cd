// What the Windows desktop start puts in the bundle beside the session's and
// the input's services: the single instance, claimed before the desktop's
// libraries load (a launch that only hands its command line over needs none
// of them), and the update installer, which ends the program through the
// main thread's loop once the setup program runs.
#pragma once

#include <memory>
#include <string_view>

#include "platform/desktop_platform.h"
#include "platform/preclaimed_instance.h"
#include "platform/update_installer.h"

namespace murmex::platform::windows {

// Claims at once with the launch's command line; the running instance's
// second launches wait for `loop` to be bound to the main thread's loop.
std::shared_ptr<PreclaimedInstance> preclaim_single_instance(const DesktopLaunch& launch,
                                                             std::shared_ptr<DeferredEventLoop> loop);

// The setup program runs through `platform`'s launcher from a folder of the
// user's own in the temporary folder; `loop` is asked to end the program.
std::shared_ptr<UpdateInstaller> make_update_installer(const Platform& platform, std::string_view identifier,
                                                       std::shared_ptr<EventLoop> loop);

}  // namespace murmex::platform::windows
