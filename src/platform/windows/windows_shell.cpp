#include "platform/windows/windows_shell.h"

namespace murmex::platform::windows {

Result<WindowsShell> start_windows_shell(PostToMain post, WindowLookup window_of) {
  auto icons = NotifyIcons::start(post);
  if (!icons) return std::move(icons).take_error();
  WindowsShell shell;
  shell.tray = std::make_shared<WindowsTray>(*icons);
  shell.page_menus = std::make_shared<WindowsPageMenus>(*icons, std::move(window_of), std::move(post));
  shell.file_dialog = std::make_shared<WindowsFileDialog>();
  return shell;
}

Status add_shell_services(Platform& platform, PostToMain post, WindowLookup window_of) {
  auto shell = start_windows_shell(std::move(post), std::move(window_of));
  if (!shell) return std::move(shell).take_error();
  platform.tray = shell->tray;
  platform.page_menus = shell->page_menus;
  platform.file_dialog = shell->file_dialog;
  return {};
}

}  // namespace murmex::platform::windows
