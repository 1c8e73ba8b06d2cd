// Passive grabs of key combinations on the root window (XGrabKey), one per
// combination of the modifiers with Caps Lock and Num Lock on or off, so a
// combination is taken whatever the lock keys say. A press of a grabbed
// combination starts a grab of the whole keyboard by the grabbing connection
// until its key goes up (unless the connection ends it earlier with
// XUngrabKeyboard; each further press of the combination, auto-repeat too,
// is taken again): the window with the focus gets none of those events. Raw
// events (XInput2 from 2.1 on) still reach every other client that selected
// them, though not the grabbing one while its grab lasts. Shared
// by the global shortcuts and the hook sessions; used by the one thread that
// owns the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_keys.h"

namespace murmex::platform::x11 {

// A combination: the main key by virtual key (the extended bit tells the
// keypad's Enter from the main one) and the modifier families held with it
// (kShortcutShift, ... of global_shortcuts.h).
struct KeyCombination {
  std::uint16_t virtual_key = 0;
  bool extended = false;
  std::uint8_t modifiers = 0;
  bool operator==(const KeyCombination&) const = default;
};

// Why a combination is not grabbed.
struct GrabRefusal {
  enum class Kind {
    NoKeySymbol,  // the virtual key stands for no key symbol here
    NoKeyCode,    // no key of the keyboard carries that symbol
    Taken,        // another client grabs the combination already
    Refused,      // any other error of the server (`error`)
  } kind;
  unsigned char error = 0;
};

class KeyGrabs {
 public:
  explicit KeyGrabs(X11Display& display);
  // Releases every grab.
  ~KeyGrabs();
  KeyGrabs(const KeyGrabs&) = delete;
  KeyGrabs& operator=(const KeyGrabs&) = delete;

  // Grabs every lock-key variant of the combination, or none; a combination
  // grabbed already stays as it is.
  std::optional<GrabRefusal> add(const KeyCombination& combination);
  // Releases it; false when it was not grabbed here.
  bool remove(const KeyCombination& combination);
  void clear();
  bool holds(const KeyCombination& combination) const;
  std::vector<KeyCombination> held() const;

  // After the server's keyboard or modifier map changed (MappingNotify; the
  // connection has refreshed Xlib's copy): holds end, and grabs follow their
  // keys to the codes that now carry them and to the bits that now mean Alt
  // and Super.
  // Returns the combinations whose key or modifiers moved.
  std::vector<KeyCombination> remap();

  // The grabbed combination a core key press is: its key code and the
  // modifiers of its state (lock keys aside).
  std::optional<KeyCombination> match(unsigned keycode, unsigned state) const;
  // Whether the key code is the main key of the combination now.
  bool is_key_of(const KeyCombination& combination, unsigned keycode) const;
  // Whether the key code is the main key of any grabbed combination.
  bool uses_key(unsigned keycode) const;

  // While a combination is held its key may repeat with other modifiers than
  // its own (the program lets the held ones go around its synthetic keys, the
  // hand may let go of them first), and the combination's grabs would let
  // those repeats through to the window with the focus. Holding the key
  // takes it with any modifiers instead, in place of the combinations' own
  // grabs of it, and freezes the keyboard at each press it takes: the events
  // that follow wait in the server until the connection ends the grab, so
  // none goes to this connection in the meantime. Every press it takes must
  // be answered: XUngrabKeyboard (taken) or XAllowEvents with ReplayKeyboard
  // (given to the window). False when the server refused even the plain
  // variants (another client grabs the key with some modifiers); the
  // combinations' grabs stay in place then.
  bool hold(unsigned keycode);
  // Gives the key back to its combinations, whose presses then freeze the
  // keyboard too and must be answered the same way.
  void end_hold(unsigned keycode);
  bool holding(unsigned keycode) const;
  void end_holds();

 private:
  struct Masks {
    unsigned alt;
    unsigned super;
    unsigned num_lock;
  };
  struct Grab {
    KeyCombination combination;
    XKeySym keysym = 0;
    unsigned keycode = 0;    // 0 while no key carries the symbol (not grabbed then)
    unsigned modifiers = 0;  // the server's mask for the combination's modifiers
  };

  static Masks read_masks(XDisplay* display);
  unsigned server_modifiers(std::uint8_t modifiers) const;
  std::vector<unsigned> lock_variants() const;
  std::optional<GrabRefusal> grab(const Grab& g);
  // Leaves the server's grab in place while another combination here needs
  // the same key and modifiers (two virtual keys on one key).
  void ungrab(const Grab& g);
  const Grab* find(const KeyCombination& combination) const;

  X11Display& display_;
  Masks masks_;
  std::vector<Grab> grabs_;
  std::set<unsigned> held_;  // key codes taken with any modifiers
};

}  // namespace murmex::platform::x11
