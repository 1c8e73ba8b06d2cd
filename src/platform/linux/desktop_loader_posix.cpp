// The desktop program's platform on Linux: the system's services and the
// session's, with the single instance claimed before anything else, then the
// desktop back end loaded from its module beside the executable.
#include <utility>

#include "platform/desktop_platform.h"
#include "platform/dynamic_library.h"
#include "platform/linux/desktop_module.h"
#include "platform/preclaimed_instance.h"
#include "platform/linux_session_services.h"
#include "platform/system_platform.h"

namespace murmex::platform {

Result<Platform> make_desktop_platform(const DesktopLaunch& launch) {
  using namespace linux_desktop;
  Platform platform = make_system_platform(launch.identifier);
  auto loop = std::make_shared<DeferredEventLoop>();
  auto session = make_linux_session_services(platform, launch.identifier, launch.schemes, launch.argv, loop);
  auto instance = std::make_shared<PreclaimedInstance>(std::move(session.single_instance), launch.argv,
                                                       launch.working_dir);
  platform.single_instance = instance;
  platform.deep_links = std::move(session.deep_links);
  platform.autostart = std::move(session.autostart);
  // A launch that handed its command line over (or could not claim) ends
  // with what the shell's own claim reports; it needs no desktop for that.
  if (!instance->running()) return platform;

  auto exe = platform.process->executable_path();
  if (!exe) return make_error("cannot find the desktop back end: {}", exe.error());
  const auto path = exe->parent_path() / shared_library_file_name(kDesktopModuleName);
  auto module = system_library_loader()->open(path);
  if (!module) return make_error("the desktop back end is not available: {}", module.error());
  // GTK and the web engine keep threads and callbacks of their own until the
  // process ends: the module is never unloaded.
  keep_loaded(*module);
  auto* install = reinterpret_cast<InstallDesktop*>((*module)->find_symbol(kDesktopModuleEntry));
  if (!install) return make_error("the desktop back end {} does not export {}", path.string(), kDesktopModuleEntry);
  std::string error;
  if (!install(&launch, &platform, &error)) return Error{std::move(error)};
  // Later launches that came while the back end started wait for its loop.
  if (auto bound = loop->bind(platform.event_loop); !bound) return std::move(bound).take_error();
  return platform;
}

}  // namespace murmex::platform
