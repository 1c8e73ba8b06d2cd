// The hook keyboard implementation: one manager thread owns a HotkeyManager,
// ties each registered hotkey to a binding id and turns every press and
// release into one call of the shortcut handler. Other threads reach it only
// through its command channel; each request waits at most a second for its
// reply. The same record carries the binding editor's key-recording mode.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/clock.h"
#include "common/poison_mutex.h"
#include "common/result.h"
#include "common/runtime.h"
#include "common/thread.h"
#include "platform/page_event.h"
#include "settings/bindings.h"
#include "shortcuts/hotkeys/hotkey.h"
#include "shortcuts/hotkeys/keyboard_listener.h"

namespace murmex::shortcuts {

class ShortcutModule;

inline constexpr auto kBriskoReplyLimit = std::chrono::seconds(1);
// Key recording ends by itself after this long, so a page that never stops it
// (closed, crashed, navigated away) cannot leave a keystroke stream running.
inline constexpr auto kKeyRecordingLimit = std::chrono::seconds(60);

namespace brisko {
struct Register {
  ReplySender<Status> reply;
  std::string binding_id;
  std::string hotkey_string;
};
struct Unregister {
  ReplySender<Status> reply;
  std::string binding_id;
};
struct Shutdown {};
// Sent by the hotkey manager's dispatcher when it queued events, so the
// manager thread sleeps on one channel instead of polling two.
struct EventsPending {};
}  // namespace brisko

using ManagerCommand = std::variant<brisko::Register, brisko::Unregister, brisko::Shutdown, brisko::EventsPending>;

// The error of a call that needs the keyboard state before it exists.
inline constexpr const char* kBriskoKeysNotInitialized = "BriskoKeysState not initialized";

class BriskoKeysState {
 public:
  // Starts the manager thread, its hooks installed before it returns; nothing
  // is registered yet. A hook the system refuses is an error.
  static Result<std::shared_ptr<BriskoKeysState>> start(ShortcutModule& module);
  // Stops the manager thread and any key recording.
  ~BriskoKeysState();

  PoisonMutex command_mutex;
  Sender<ManagerCommand> command_sender;  // under command_mutex

  // Key recording.
  std::atomic<bool> recording_active{false};
  PoisonMutex recording_mutex;
  std::shared_ptr<hotkeys::KeyboardListener> recording_listener;  // under recording_mutex
  std::optional<std::string> recording_binding_id;                 // under recording_mutex
  std::uint64_t recording_session = 0;                             // under recording_mutex
  std::optional<Clock::TimerId> recording_timer;                   // under recording_mutex
  // The loop that passes the recorded keys on, on the runtime's blocking pool;
  // the listener's end ends it.
  Task<void> recording_loop;  // under recording_mutex
  std::shared_ptr<Clock> clock;

 private:
  std::mutex thread_mutex_;
  Thread manager_thread_;
};

// Starts the manager thread (its hooks installed before it returns), registers
// the stored bindings and puts the record into the module. A hook the system
// refuses is an error, so the caller can fall back to global shortcuts.
Status initialize_brisko_keys(ShortcutModule& module);
// The same without registering anything, for a caller that checks and
// registers the bindings itself (the switch of keyboard implementation).
Status start_brisko_keys(ShortcutModule& module);

Status brisko_keys_register(BriskoKeysState& state, Clock& clock, const settings::ShortcutBinding& binding);
Status brisko_keys_unregister(BriskoKeysState& state, Clock& clock, std::string_view binding_id);

// Key recording for the binding editor. Events go only to `window_label`, the
// window that asked.
Status start_brisko_keys_recording(ShortcutModule& module, std::string_view binding_id, std::string window_label);
Status stop_brisko_keys_recording(ShortcutModule& module);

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
