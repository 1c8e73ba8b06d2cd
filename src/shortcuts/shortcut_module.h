// The shortcut module's shared record: what its keyboard implementations,
// binding commands and cancel hotkey share for the life of the process (the
// hook implementation's state once started, the bound-hotkey list, the
// initialisation mark), and the route of every hotkey event
// into the dictation flow.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_context/app_handle.h"
#include "common/channel.h"
#include "common/thread.h"
#include "platform/global_shortcuts.h"
#include "settings/bindings.h"
#include "settings/enums.h"
#include "shortcuts/bound_hotkeys.h"
#include "shortcuts/handler.h"

namespace murmex::shortcuts {

class KeyHookShortcuts;

class ShortcutModule : public std::enable_shared_from_this<ShortcutModule> {
 public:
  // The system-wide key hook's loop, which holds its thread while it runs.
  static constexpr RuntimeNeeds kRuntimeNeeds{.workers = 0, .blocking = 1};

  // `dictation` may be null: no coordinator and no recorder (headless).
  static std::shared_ptr<ShortcutModule> create(AppHandle app, std::shared_ptr<DictationPort> dictation,
                                                ActionTable actions);
  ~ShortcutModule();
  ShortcutModule(const ShortcutModule&) = delete;
  ShortcutModule& operator=(const ShortcutModule&) = delete;

  const AppHandle& app() const { return app_; }

  // Every press and release of a bound hotkey, from either implementation.
  void handle_shortcut_event(std::string_view binding_id, std::string_view hotkey, bool is_pressed);

  // The hook implementation's record, null until it was started in this run.
  std::shared_ptr<KeyHookShortcuts> key_hook() const;
  // Keeps the first record ever adopted; returns the one in force.
  std::shared_ptr<KeyHookShortcuts> adopt_key_hook(std::shared_ptr<KeyHookShortcuts> state);

  BoundHotkeyList& bound_hotkeys() { return bound_hotkeys_; }
  // True the first time only: shortcuts are initialised once per run.
  bool mark_shortcuts_initialized() { return !initialized_.exchange(true); }

  // Global-shortcut transitions, so a hotkey that goes away while held can
  // still be released (or push-to-talk would record on).
  void note_shell_transition(const platform::ShellHotkey& hotkey, const std::string& binding_id,
                             const std::string& text, bool pressed);
  void release_held_shell_hotkey(const platform::ShellHotkey& hotkey);

  // The cancel hotkey lives only during a dictation. Both calls return at
  // once; the work runs in order on one worker, so a stop that closely
  // follows a start never leaves Escape registered system-wide. The cancel
  // key also works with the modifiers of `dictation_binding`'s hotkey held,
  // as they are while push-to-talk records.
  void register_cancel_shortcut(std::string_view dictation_binding);
  void unregister_cancel_shortcut();
  // Waits until every queued cancel-hotkey request is done.
  void flush_cancel_shortcut();

 private:
  struct CancelJob {
    enum class Kind { Register, Unregister } kind;
    std::string dictation_binding;  // Register only
  };
  using CancelRequest = std::variant<CancelJob, ReplySender<bool>>;
  struct LiveCancel {
    settings::KeyboardImplementation implementation;
    settings::ShortcutBinding binding;
    // The cancel key with the dictation hotkey's modifiers, as registered
    // (global shortcuts only: the hook removes them with the binding).
    std::vector<settings::ShortcutBinding> with_modifiers;
  };

  ShortcutModule(AppHandle app, std::shared_ptr<DictationPort> dictation, ActionTable actions);
  void run_cancel_job(const CancelJob& job);

  AppHandle app_;
  std::shared_ptr<DictationPort> dictation_;
  ActionTable actions_;
  BoundHotkeyList bound_hotkeys_;
  std::atomic<bool> initialized_{false};

  mutable std::mutex key_hook_mutex_;
  std::shared_ptr<KeyHookShortcuts> key_hook_;

  struct HeldShellHotkey {
    platform::ShellHotkey hotkey;
    std::string binding_id;
    std::string text;
  };
  std::mutex held_mutex_;
  std::vector<HeldShellHotkey> held_;

  // Cancel-hotkey worker; `live_cancel_` is touched only there.
  std::optional<LiveCancel> live_cancel_;
  std::mutex cancel_mutex_;
  Sender<CancelRequest> cancel_jobs_;
  Thread cancel_worker_;
};

}  // namespace murmex::shortcuts
