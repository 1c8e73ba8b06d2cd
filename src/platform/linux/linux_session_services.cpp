#include "platform/linux_session_services.h"

#include "platform/linux/single_instance_posix.h"
#include "platform/linux/xdg_autostart_posix.h"
#include "platform/linux/xdg_deep_links_posix.h"

namespace murmex::platform {

LinuxSessionServices make_linux_session_services(const Platform& platform, std::string_view identifier,
                                                 std::vector<std::string> schemes, std::vector<std::string> argv,
                                                 std::shared_ptr<EventLoop> loop) {
  using namespace linux_desktop;
  auto deep_links = std::make_shared<XdgDeepLinks>(std::string(identifier), std::move(schemes), std::move(argv),
                                                   platform.environment);
  auto single_instance = std::make_shared<SocketSingleInstance>(std::string(identifier), platform.environment,
                                                                std::move(loop));
  auto autostart = std::make_shared<XdgAutostart>(std::string(identifier), platform.environment, platform.process);
  return {std::move(single_instance), std::move(deep_links), std::move(autostart)};
}

}  // namespace murmex::platform
