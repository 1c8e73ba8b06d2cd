// Synthetic keyboard input for the focused application: whole texts typed as
// characters (independent of the keyboard layout) and single keys pressed,
// released or clicked by Windows virtual-key code, which other back ends
// translate (XTest on X11). Calls are not serialised here: the one shared
// instance sits behind the program's own lock so that sequences never interleave.
#pragma once

#include <cstdint>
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
  // carriage return means.
  virtual Status type_text(std::string_view utf8) = 0;
  virtual Status press(std::uint16_t virtual_key) = 0;
  virtual Status release(std::uint16_t virtual_key) = 0;
  // Press and release in one step.
  virtual Status click(std::uint16_t virtual_key) = 0;
};

}  // namespace murmex::platform
