// The desktop module's one export (platform/linux/desktop_module.h).
#include <exception>
#include <string>
#include <type_traits>

#include "platform/linux/desktop/gtk_desktop.h"
#include "platform/linux/desktop_module.h"

extern "C" __attribute__((visibility("default"))) bool murmex_install_desktop(
    const murmex::platform::DesktopLaunch* launch, murmex::platform::Platform* platform, std::string* error) noexcept {
  using namespace murmex::platform;
  static_assert(std::is_same_v<decltype(murmex_install_desktop), linux_desktop::InstallDesktop>);
  // Nothing thrown may cross into the loader.
  try {
    auto installed = linux_desktop::install_desktop_back_end(*platform, *launch);
    if (installed) return true;
    *error = installed.error();
  } catch (const std::exception& e) {
    *error = std::string("the desktop back end failed to start: ") + e.what();
  } catch (...) {
    *error = "the desktop back end failed to start";
  }
  return false;
}
