// The hook keyboard implementation: our own hotkeys over the system-wide key
// hook. Each registered hotkey is tied to its binding, and the hotkey
// manager's dispatcher hands every press and release straight to the shortcut
// handler; registering is a plain call under a short lock, on the caller's
// thread. The same record carries the binding editor's key-recording mode.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/poison_mutex.h"
#include "common/result.h"
#include "common/runtime.h"
#include "platform/page_event.h"
#include "settings/bindings.h"
#include "shortcuts/hotkeys/hotkey.h"
#include "shortcuts/hotkeys/hotkey_manager.h"
#include "shortcuts/hotkeys/keyboard_listener.h"

namespace murmex::shortcuts {

class ShortcutModule;

// Key recording ends by itself after this long, so a page that never stops it
// (closed, crashed, navigated away) cannot leave a keystroke stream running.
inline constexpr auto kKeyRecordingLimit = std::chrono::seconds(60);

// The error of a call that needs the keyboard state before it exists.
inline constexpr const char* kKeyHookNotStarted = "BriskoKeysState not initialized";

// Lock order: bindings_mutex_, then the hotkey manager's own. Neither is held
// while a handler runs.
class KeyHookShortcuts {
 public:
  // Installs the hooks and starts the hotkey manager; nothing is registered
  // yet. A hook the system refuses is an error.
  static Result<std::shared_ptr<KeyHookShortcuts>> start(ShortcutModule& module);
  // Stops any key recording, then removes the hooks.
  ~KeyHookShortcuts();
  KeyHookShortcuts(const KeyHookShortcuts&) = delete;
  KeyHookShortcuts& operator=(const KeyHookShortcuts&) = delete;

  // Safe to call from inside a handler (a shortcut action may rebind keys).
  Status register_binding(const settings::ShortcutBinding& binding);
  // Removes every hotkey of the binding; one held now has its release handed
  // to the handler, before any later event.
  Status unregister_binding(std::string_view binding_id);

  // Key recording.
  std::atomic<bool> recording_active{false};
  PoisonMutex recording_mutex;
  std::shared_ptr<hotkeys::KeyboardListener> recording_listener;  // under recording_mutex
  std::optional<std::string> recording_binding_id;                // under recording_mutex
  std::uint64_t recording_session = 0;                            // under recording_mutex
  std::optional<Clock::TimerId> recording_timer;                  // under recording_mutex
  // The loop that passes the recorded keys on, on the runtime's blocking pool;
  // the listener's end ends it.
  Task<void> recording_loop;  // under recording_mutex
  std::shared_ptr<Clock> clock;

 private:
  KeyHookShortcuts() = default;

  std::weak_ptr<ShortcutModule> module_;
  PoisonMutex bindings_mutex_;
  // A binding may hold several hotkeys (the cancel key also with the
  // dictation hotkey's modifiers); its unregistration removes them all.
  std::map<std::string, std::vector<hotkeys::HotkeyId>, std::less<>> binding_hotkeys_;  // under bindings_mutex_
  std::unique_ptr<hotkeys::HotkeyManager> manager_;
};

// Starts the hook implementation (its hooks installed before it returns),
// registers the stored bindings and puts the record into the module. A hook
// the system refuses is an error, so the caller can fall back to global
// shortcuts.
Status initialize_key_hook_shortcuts(ShortcutModule& module);
// The same without registering anything, for a caller that checks and
// registers the bindings itself (the switch of keyboard implementation).
Status start_key_hook_shortcuts(ShortcutModule& module);

// Key recording for the binding editor. Events go only to `window_label`, the
// window that asked.
Status start_key_recording(ShortcutModule& module, std::string_view binding_id, std::string window_label);
Status stop_key_recording(ShortcutModule& module);

// One key transition while a hotkey is being recorded: the modifiers held (by
// name, either side), the key in lower case, and the combination as the
// binding editor would store it.
struct KeyRecordingEvent {
  static constexpr platform::EventName kEvent = platform::PageEvents::kBriskoKeysEvent;
  std::vector<std::string> modifiers;
  std::optional<std::string> key;
  bool is_key_down = false;
  std::string hotkey_string;
};
const json::RecordSpec& json_fields(const KeyRecordingEvent*);

KeyRecordingEvent key_recording_event(const hotkeys::KeyEvent& event);

}  // namespace murmex::shortcuts
