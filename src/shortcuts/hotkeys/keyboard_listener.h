// The raw side of the hook keyboard implementation: a listener thread that
// installs the system-wide keyboard and mouse hooks, turns each key, button
// and modifier transition into a KeyEvent and, given a table of blocked
// hotkeys, swallows the transitions that belong to one of them so the focused
// application never sees them (and tells the hooks which key combinations
// those are, for a system that can only hold keys back in advance).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/expected.h"
#include "common/poison_mutex.h"
#include "common/thread.h"
#include "platform/input_hooks.h"
#include "shortcuts/hotkeys/hotkey.h"

namespace murmex::shortcuts::hotkeys {

// One raw transition.
struct KeyEvent {
  Modifiers modifiers;                     // held after this transition
  std::optional<Key> key;                  // none for a modifier transition
  bool is_key_down = false;
  std::optional<Modifiers> changed_modifier;  // the one flag that changed, for a modifier transition
  // The blocking table's generation the hook decided this transition by. The
  // transition is matched to hotkeys later, on another thread: a hotkey added
  // since then must not fire for keys the hook already let through.
  std::uint64_t table_generation = 0;
  bool operator==(const KeyEvent&) const = default;
};

// The hotkeys whose transitions are swallowed, shared by a manager and its
// listener. The hook reads it on every keystroke of the desktop, so it stays
// a short list behind a short lock. Every change counts up `generation`; the
// hook thread hands the new list to its hooks at its next turn.
struct BlockingTable {
  PoisonMutex mutex;
  std::vector<Hotkey> hotkeys;
  std::uint64_t generation = 0;
};

// The key combinations the hook swallows for these hotkeys, each once: the
// main key's virtual keys with the modifier families (a one-sided modifier
// stands for its family, so a system that holds keys back in advance also
// holds back the other side's). Modifier-only hotkeys, mouse buttons and
// hotkeys with Fn (never seen held here) give none.
std::vector<platform::SwallowedKey> swallowed_keys_of(const std::vector<Hotkey>& hotkeys);

// The modifier flag of a modifier key's virtual key; 0 for other keys.
std::uint32_t modifier_flag_of_virtual_key(std::uint16_t virtual_key);

// The state of one hook thread and its two hook procedures. Only that thread
// calls them; they decide quickly and never wait (every keystroke of the
// desktop passes here).
class ListenerHook {
 public:
  ListenerHook(Sender<KeyEvent> events, std::shared_ptr<BlockingTable> blocking)
      : events_(std::move(events)), blocking_(std::move(blocking)) {}

  platform::HookDecision on_key(const platform::KeyInput& input);
  // Never swallows: a click always reaches the application.
  platform::HookDecision on_mouse(const platform::MouseInput& input);
  // Gives the session the combinations of the blocking table when it changed
  // since the last call.
  void update_swallowed_keys(platform::InputHookSession& session);

 private:
  // Whether the table swallows this transition, and the table's generation.
  std::pair<bool, std::uint64_t> blocks(Modifiers held, std::optional<Key> key);

  Sender<KeyEvent> events_;
  std::shared_ptr<BlockingTable> blocking_;
  std::optional<std::uint64_t> given_generation_;
  Modifiers held_;  // modifiers already down when the hook started are not seen
};

class KeyboardListener {
 public:
  // Starts the hook thread and waits until both hooks are installed. A hook
  // the system refuses is an error (logged too), never a listener that
  // silently hears nothing.
  static Expected<std::shared_ptr<KeyboardListener>, HotkeyError> create(
      platform::InputHooks& hooks, std::shared_ptr<BlockingTable> blocking = nullptr);
  // Stops (see stop()).
  ~KeyboardListener();
  KeyboardListener(const KeyboardListener&) = delete;
  KeyboardListener& operator=(const KeyboardListener&) = delete;

  // The next pending event; nothing when none is pending or the listener ended.
  std::optional<KeyEvent> try_recv();
  // Waits for the next event; nothing once the listener has ended.
  std::optional<KeyEvent> recv();
  // Removes the hooks and ends the hook thread; a waiting recv() then ends.
  // Idempotent, callable from any thread but the hook thread.
  void stop();

 private:
  KeyboardListener() = default;
  void run(platform::InputHooks& hooks, Sender<KeyEvent> events, std::shared_ptr<BlockingTable> blocking,
           ReplySender<Status> installed);

  Receiver<KeyEvent> events_;
  std::atomic<bool> running_{true};
  std::mutex session_mutex_;  // guards session_ against the hook thread ending
  platform::InputHookSession* session_ = nullptr;
  std::mutex thread_mutex_;
  Thread thread_;
};

}  // namespace murmex::shortcuts::hotkeys
