#include "platform/windows/windows_desktop_services.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/windows/windows_platform.h"
#include "platform/windows/windows_single_instance.h"
#include "platform/windows/windows_update_installer.h"

namespace murmex::platform::windows {

std::shared_ptr<PreclaimedInstance> preclaim_single_instance(const DesktopLaunch& launch,
                                                             std::shared_ptr<DeferredEventLoop> loop) {
  auto instance = std::make_shared<PipeSingleInstance>(
      launch.identifier, [loop = std::move(loop)](std::function<void()> job) { return loop->post(std::move(job)); });
  return std::make_shared<PreclaimedInstance>(std::move(instance), launch.argv, launch.working_dir);
}

std::shared_ptr<UpdateInstaller> make_update_installer(const Platform& platform, std::string_view identifier,
                                                       std::shared_ptr<EventLoop> loop) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  auto name = identifier_folder(identifier);
  // Without either the installer has no folder, and refuses every package.
  std::filesystem::path folder;
  if (!error && name) folder = temporary / (name->wstring() + L"-updates");
  return std::make_shared<WindowsUpdateInstaller>(platform.launcher, folder,
                                                  [loop = std::move(loop)] { loop->request_exit(0); });
}

}  // namespace murmex::platform::windows
