// System-wide keyboard and mouse hooks: every key and button transition of the
// desktop, seen before any application gets it, with the choice to swallow it.
// On Windows these are the low-level hooks (they run on the thread that
// installed them, while it pumps its messages); on Linux a back end can read
// raw input events (and may be unable to swallow on the procedure's word; it
// then holds back in advance the key combinations it is told the procedure
// swallows, and passes everything else).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/clock.h"
#include "common/result.h"

namespace murmex::platform {

// One key transition. Key codes use the Windows virtual-key numbering, which
// other back ends translate to.
struct KeyInput {
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  bool down = false;      // a press (auto-repeat included) or a release
  bool extended = false;  // the extended-key bit (the keypad Enter, the right-hand Ctrl and Alt, ...)
  bool injected = false;  // synthetic input (SendInput and the like), not the user's hands
  bool operator==(const KeyInput&) const = default;
};

enum class MouseButton { None, Left, Right, Middle, X };
enum class MouseAction { Down, Up, DoubleClick, Move, Wheel };

// One mouse transition.
struct MouseInput {
  MouseAction action = MouseAction::Move;
  MouseButton button = MouseButton::None;
  std::uint16_t x_button = 0;  // for MouseButton::X: 1 or 2 (the high word of the event's data)
  bool injected = false;
  bool operator==(const MouseInput&) const = default;
};

enum class HookDecision { Pass, Swallow };

// A key combination the keyboard hook's procedure swallows: its main key as
// the procedure sees it (the virtual key; the extended bit only where it
// tells two keys apart, the keypad's Enter from the main one) pressed while
// exactly these modifier families are held, either side of each (the
// kShortcutShift, ... bits of global_shortcuts.h). Modifier keys are never
// the main key.
struct SwallowedKey {
  std::uint16_t virtual_key = 0;
  bool extended = false;
  std::uint8_t modifiers = 0;
  auto operator<=>(const SwallowedKey&) const = default;
};

using KeyHookProc = std::function<HookDecision(const KeyInput&)>;
using MouseHookProc = std::function<HookDecision(const MouseInput&)>;

// The hooks of one thread. Made, used and destroyed on that thread, except
// interrupt(). Destroying it removes its hooks.
class InputHookSession {
 public:
  virtual ~InputHookSession() = default;
  // Installs the hook; its procedure runs on this thread inside pump(). The
  // error says why the system refused it.
  virtual Status install_keyboard_hook(KeyHookProc proc) = 0;
  virtual Status install_mouse_hook(MouseHookProc proc) = 0;

  // The combinations the keyboard hook's procedure swallows, replacing those
  // given before (none at first); the procedure still decides on every
  // transition. A back end whose hooks hold input back on the procedure's
  // word (Windows') needs nothing of this. One whose hooks can only watch
  // keeps these combinations from the other applications beforehand, from
  // this call until the next or the session's end, while the procedure still
  // hears them; it may have the keyboard wait for this thread's pump() while
  // such a combination's key is down (as Windows waits for a low-level hook).
  // The error names the combinations the system would not hold back; the
  // others are held back all the same.
  virtual Status set_swallowed_keys(const std::vector<SwallowedKey>& keys) {
    (void)keys;
    return {};
  }

  enum class PumpOutcome { Ran, Idle, Quit };
  // Runs the hook procedures of the input waiting for this thread; with
  // nothing waiting, waits up to `max_wait` for some. Quit: the thread was
  // told to end its loop (Windows' WM_QUIT).
  virtual PumpOutcome pump(Clock::Duration max_wait) = 0;
  // From any thread: makes a waiting pump() return at once.
  virtual void interrupt() = 0;
};

class InputHooks {
 public:
  virtual ~InputHooks() = default;
  // A session bound to the calling thread.
  virtual std::unique_ptr<InputHookSession> open_session() = 0;
};

}  // namespace murmex::platform
