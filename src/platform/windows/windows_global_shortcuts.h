// Global shortcuts on Windows: RegisterHotKey on a message window of its own
// thread, which gets WM_HOTKEY on each press (MOD_NOREPEAT: the keyboard's
// auto-repeat is one press). The system says nothing of the release, and
// fires a hotkey for synthetic keys as for the user's: a low-level keyboard
// hook on the same thread hears each key before the system matches it to a
// hotkey, so a press of the program's own (own_input.h) fires nothing, and
// the main key's release ends the press. Presses and releases reach the
// callbacks on the desktop's main thread through `post`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "common/result.h"
#include "platform/global_shortcuts.h"

namespace murmex::platform::windows {

// Hands a job to the desktop's main thread.
using PostToMain = std::function<Status(std::function<void()>)>;

class MessageWindow;

class WindowsGlobalShortcuts final : public GlobalShortcutService {
 public:
  static Result<std::shared_ptr<WindowsGlobalShortcuts>> start(PostToMain post);
  ~WindowsGlobalShortcuts() override;
  WindowsGlobalShortcuts(const WindowsGlobalShortcuts&) = delete;
  WindowsGlobalShortcuts& operator=(const WindowsGlobalShortcuts&) = delete;

  bool is_registered(const ShellHotkey& hotkey) override;
  Status register_hotkey(const ShellHotkey& hotkey, Callback callback) override;
  Status unregister_hotkey(const ShellHotkey& hotkey) override;

  struct Worker;

 private:
  explicit WindowsGlobalShortcuts(std::shared_ptr<Worker> worker);
  std::shared_ptr<Worker> worker_;
};

}  // namespace murmex::platform::windows
