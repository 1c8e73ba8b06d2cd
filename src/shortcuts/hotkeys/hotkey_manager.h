// Registered hotkeys over a keyboard listener: the manager keeps them under
// ids, swallows their keys through the listener's blocking table, matches the
// raw events on its own dispatcher thread and delivers one Pressed per hold
// and one Released per release of each hotkey.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "common/channel.h"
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

// Lock order: the manager table's mutex, then the blocking table's. The
// listener's hook takes only the blocking table's.
class HotkeyManager {
 public:
  // `on_events` (optional) runs on the dispatcher thread after it queued
  // events, so an owner can wait for events instead of polling.
  static Expected<std::unique_ptr<HotkeyManager>, HotkeyError> create(platform::InputHooks& hooks,
                                                                     std::function<void()> on_events = {});
  // Removes the hooks and ends the dispatcher; a hotkey held now gets no Released.
  ~HotkeyManager();
  HotkeyManager(const HotkeyManager&) = delete;
  HotkeyManager& operator=(const HotkeyManager&) = delete;

  // AlreadyRegistered for a hotkey equal to a registered one (the message
  // names it and the id holding it); MutexPoisoned.
  Expected<HotkeyId, HotkeyError> register_hotkey(const Hotkey& hotkey);
  // HotkeyNotFound; MutexPoisoned. A hotkey held at this moment is released
  // (its Released is queued), so nothing waits forever for its key to go up.
  Expected<void, HotkeyError> unregister_hotkey(HotkeyId id);
  // The next pending event; nothing when none is pending.
  std::optional<HotkeyEvent> try_recv();

 private:
  struct Table {
    std::map<HotkeyId, Hotkey> registered;
    // The blocking table's generation that first held each hotkey.
    std::map<HotkeyId, std::uint64_t> registered_at;
    std::set<HotkeyId> active;
    std::uint32_t next_id = 0;
  };
  // What the dispatcher shares with the manager.
  struct Shared {
    PoisonMutex mutex;
    Table table;
    Sender<HotkeyEvent> events;  // sent under `mutex`, so events keep the order of their causes
    std::shared_ptr<BlockingTable> blocking;
    std::function<void()> on_events;
  };

  HotkeyManager() = default;
  static void dispatch(Shared& shared, const KeyEvent& event);

  std::shared_ptr<Shared> shared_;
  Receiver<HotkeyEvent> events_;
  std::shared_ptr<KeyboardListener> listener_;
  Thread dispatcher_;
};

}  // namespace murmex::shortcuts::hotkeys
