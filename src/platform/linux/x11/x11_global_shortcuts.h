// Global shortcuts on X11: passive key grabs on the root window (XGrabKey),
// one per combination of the hotkey's modifiers with Caps Lock and Num Lock
// on or off, so a hotkey works whatever the lock keys say. A thread of its
// own owns the connection; registrations are handed to it and answered.
// Presses and releases reach the callbacks on the desktop's main thread
// through `post`; the keyboard's auto-repeat shows as one press, and keys
// this program sent itself (OwnInputLedger) fire nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"
#include "platform/global_shortcuts.h"
#include "platform/linux/x11/own_input.h"

namespace murmex::platform::x11 {

// Hands a job to the desktop's main thread.
using PostToMain = std::function<Status(std::function<void()>)>;

class X11GlobalShortcuts final : public GlobalShortcutService {
 public:
  // Connects to `display` (empty: $DISPLAY) and starts the thread.
  static Result<std::shared_ptr<X11GlobalShortcuts>> start(const std::string& display, PostToMain post,
                                                           std::shared_ptr<OwnInputLedger> ledger);
  ~X11GlobalShortcuts() override;
  X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
  X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

  bool is_registered(const ShellHotkey& hotkey) override;
  Status register_hotkey(const ShellHotkey& hotkey, Callback callback) override;
  Status unregister_hotkey(const ShellHotkey& hotkey) override;

  struct Worker;

 private:
  // The callbacks, shared with the jobs posted to the main thread so a job
  // that runs after an unregistration (or after the service is gone) finds
  // nothing to call.
  struct Callbacks {
    std::mutex mutex;
    std::map<std::uint32_t, std::shared_ptr<Callback>> by_id;
  };

  explicit X11GlobalShortcuts(std::unique_ptr<Worker> worker);
  std::shared_ptr<Callbacks> callbacks_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace murmex::platform::x11
