// The one translation between the Windows virtual-key numbering the program
// speaks (input_hooks.h, key_synthesis.h, the shortcut key table) and X11 key
// symbols, used by every X11 input service here.
#pragma once

#include <cstdint>
#include <optional>

namespace murmex::platform::x11 {

using XKeySym = unsigned long;  // Xlib's KeySym

struct VirtualKey {
  std::uint16_t code = 0;
  bool extended = false;  // the keypad Enter, the right-hand Ctrl and Alt, the arrow block, ...
  bool operator==(const VirtualKey&) const = default;
};

// The key symbol that a virtual key presses; the generic Shift, Ctrl and Alt
// are the left-hand keys. `extended` tells the keypad Enter from the main one.
std::optional<XKeySym> keysym_of_virtual_key(std::uint16_t virtual_key, bool extended = false);
// The virtual key of a key symbol (either letter case); none for a symbol the
// Windows keyboard has no key for.
std::optional<VirtualKey> virtual_key_of_keysym(XKeySym keysym);
// The key symbol that stands for one Unicode character: Latin-1 symbols for
// their own code points, the Unicode range of key symbols for the rest.
XKeySym keysym_of_character(char32_t character);
// The character a key symbol types; none for function and modifier keys.
std::optional<char32_t> character_of_keysym(XKeySym keysym);

}  // namespace murmex::platform::x11
