// Synthetic keyboard input for the focused application: whole texts typed as
// characters (independent of the keyboard layout) and single keys pressed,
// released or clicked by Windows virtual-key code, which other back ends
// translate (XTest on X11). Calls are not serialised here: the one shared
// instance sits behind the program's own lock so that sequences never interleave.
//
// The user's hands stay on the keyboard while the program types: a dictation
// hotkey such as Ctrl+Space is often still held, and its Ctrl would turn typed
// letters into the application's shortcuts (Ctrl+W closes the document, ^C
// ends a terminal's program). So synthetic input never combines with the
// modifiers the user holds: text typing lets them go by itself, and a key
// sequence that must reach the application as exactly its own keys (Ctrl+V,
// Enter) runs inside with_modifiers_cleared. A back end lets go of the held
// modifier keys in the application's view only; the program's own hooks and
// raw input do not hear those transitions (the user's hand did not move, and
// a push-to-talk hotkey must stay held). Afterwards it presses again exactly
// the modifiers the user still holds, and never leaves one down that the user
// has let go meanwhile: on X11 through XTEST, watching the server's raw key
// events; on Windows through SendInput, marking its own input for the
// low-level hook and taking every key without that mark for the user's.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace murmex::platform {

// Virtual keys the program itself sends.
namespace keys {
inline constexpr std::uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11,
                               kMenu = 0x12, kEscape = 0x1B, kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26,
                               kRight = 0x27, kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E, kLeftWin = 0x5B;
constexpr std::uint16_t letter(char c) { return static_cast<std::uint16_t>(c >= 'a' ? c - 'a' + 'A' : c); }
}  // namespace keys

class KeySynthesizer {
 public:
  virtual ~KeySynthesizer() = default;
  // Types `utf8` as characters, one UTF-16 unit after another. A line break
  // is typed as the text's own characters; the application decides what a
  // carriage return means. The text arrives as itself whatever modifiers the
  // user holds: the call runs as inside with_modifiers_cleared.
  virtual Status type_text(std::string_view utf8) = 0;
  virtual Status press(std::uint16_t virtual_key) = 0;
  virtual Status release(std::uint16_t virtual_key) = 0;
  // Press and release in one step.
  virtual Status click(std::uint16_t virtual_key) = 0;

  // Runs `keys` (calls of this object) as though no modifier key were down:
  // the Shift, Ctrl, Alt, Windows and AltGr keys the user holds are let go
  // before it, and one the user presses while it runs before the next key
  // goes out. When it ends, those the user still holds are pressed again.
  // Calls nest; only the outermost lets go and gives back. The result is
  // that of `keys`, or the back end's failure to let go or give back.
  virtual Status with_modifiers_cleared(const std::function<Status()>& keys) = 0;
};

}  // namespace murmex::platform
