// Registered hotkeys over a keyboard listener: the manager keeps them under
// ids, each with its handler, swallows their keys through the listener's
// blocking table, matches the raw events on its dispatcher thread and calls
// each hotkey's handler with one Pressed per hold and one Released per
// release, in the order of their causes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "common/expected.h"
#include "common/poison_mutex.h"
#include "common/thread.h"
#include "platform/input_hooks.h"
#include "shortcuts/hotkeys/hotkey.h"
#include "shortcuts/hotkeys/keyboard_listener.h"

namespace murmex::shortcuts::hotkeys {

enum class HotkeyState { Pressed, Released };
std::string_view hotkey_state_name(HotkeyState state);  // "Pressed", "Released"

struct HotkeyEvent {
  HotkeyId id;
  HotkeyState state;
  bool operator==(const HotkeyEvent&) const = default;
};

using HotkeyHandler = std::function<void(const HotkeyEvent&)>;

// Lock order: the manager table's mutex, then the blocking table's. The
// listener's hook takes only the blocking table's. No handler is called with
// either held, so a handler may register and unregister hotkeys itself.
//
// Handlers run one at a time, in the order their events arose: mostly on the
// dispatcher thread, and on the thread of an unregistration that released a
// held hotkey when no other call is under way. An event that arises while a
// handler runs (on any thread, that handler's own calls included) is called
// by the thread already calling, after the running handler returns.
class HotkeyManager {
 public:
  static Expected<std::unique_ptr<HotkeyManager>, HotkeyError> create(platform::InputHooks& hooks);
  // Removes the hooks and ends the dispatcher; a hotkey held now gets no
  // Released. Safe inside a handler on the dispatcher thread (the thread then
  // ends by itself).
  ~HotkeyManager();
  HotkeyManager(const HotkeyManager&) = delete;
  HotkeyManager& operator=(const HotkeyManager&) = delete;

  // AlreadyRegistered for a hotkey equal to a registered one (the message
  // names it and the id holding it); MutexPoisoned. Keys the hook let through
  // before this call never fire the new hotkey, even when the dispatcher
  // matches them only afterwards.
  Expected<HotkeyId, HotkeyError> register_hotkey(const Hotkey& hotkey, HotkeyHandler handler);
  // HotkeyNotFound; MutexPoisoned. A hotkey held at this moment is released
  // (its Released is called with its handler), so nothing waits forever for
  // its key to go up.
  Expected<void, HotkeyError> unregister_hotkey(HotkeyId id);

 private:
  struct Registration {
    Hotkey hotkey;
    // The blocking table's generation that first held the hotkey.
    std::uint64_t registered_at = 0;
    std::shared_ptr<const HotkeyHandler> handler;
  };
  struct Call {
    std::shared_ptr<const HotkeyHandler> handler;
    HotkeyEvent event;
  };
  struct Table {
    std::map<HotkeyId, Registration> registered;
    std::set<HotkeyId> active;
    std::uint32_t next_id = 0;
    std::deque<Call> due;  // in the order of their causes
    bool calling = false;  // some thread is working through `due`
  };
  // What the dispatcher shares with the manager.
  struct Shared {
    PoisonMutex mutex;
    Table table;
    std::shared_ptr<BlockingTable> blocking;
  };

  HotkeyManager() = default;
  static void dispatch(Shared& shared, const KeyEvent& event);
  // Calls what is due unless another call is under way; `guard` holds
  // shared.mutex and is let go around each handler call.
  static void call_due(Shared& shared, PoisonMutex::Guard& guard);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<KeyboardListener> listener_;
  Thread dispatcher_;
};

}  // namespace murmex::shortcuts::hotkeys
