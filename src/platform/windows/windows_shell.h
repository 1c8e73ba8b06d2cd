// The desktop shell's tray, page menus and file dialogs on Windows, made
// together: the program's tray icon and the pages' icons and popups share
// one window and thread (windows_tray.h).
#pragma once

#include <memory>

#include "common/result.h"
#include "platform/platform.h"
#include "platform/windows/windows_file_dialog.h"
#include "platform/windows/windows_global_shortcuts.h"
#include "platform/windows/windows_page_menus.h"
#include "platform/windows/windows_tray.h"

namespace murmex::platform::windows {

struct WindowsShell {
  std::shared_ptr<WindowsTray> tray;
  std::shared_ptr<WindowsPageMenus> page_menus;
  std::shared_ptr<WindowsFileDialog> file_dialog;
};

// Menu picks run through `post` on the main thread, which owns the windows
// `window_of` finds. Fails when the tray's thread or window cannot be made.
Result<WindowsShell> start_windows_shell(PostToMain post, WindowLookup window_of);

// The same, put into `platform` (tray, page menus, file dialog).
Status add_shell_services(Platform& platform, PostToMain post, WindowLookup window_of);

}  // namespace murmex::platform::windows
