#include "platform/linux/x11/x11_keys.h"

#include <array>
#include <vector>

#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

struct KeyRow {
  KeySym keysym;
  std::uint16_t virtual_key;
  bool extended = false;
  // Only for reading keys: a second symbol of a key (the keypad's navigation
  // layer, the upper-case letter) that must not win when pressing by code.
  bool read_only = false;
};

const std::vector<KeyRow>& rows() {
  static const std::vector<KeyRow> table = [] {
    std::vector<KeyRow> t;
    for (int i = 0; i < 26; ++i) {
      t.push_back({static_cast<KeySym>(XK_a + i), static_cast<std::uint16_t>('A' + i)});
      t.push_back({static_cast<KeySym>(XK_A + i), static_cast<std::uint16_t>('A' + i), false, true});
    }
    for (int i = 0; i < 10; ++i) t.push_back({static_cast<KeySym>(XK_0 + i), static_cast<std::uint16_t>('0' + i)});
    for (int i = 0; i < 24; ++i) t.push_back({static_cast<KeySym>(XK_F1 + i), static_cast<std::uint16_t>(0x70 + i)});
    for (int i = 0; i < 10; ++i) t.push_back({static_cast<KeySym>(XK_KP_0 + i), static_cast<std::uint16_t>(0x60 + i)});
    const KeyRow named[] = {
        {XK_BackSpace, 0x08},
        {XK_Tab, 0x09},
        {XK_ISO_Left_Tab, 0x09, false, true},
        {XK_Return, 0x0D},
        {XK_KP_Enter, 0x0D, true},
        {XK_Pause, 0x13},
        {XK_Caps_Lock, 0x14},
        {XK_Escape, 0x1B},
        {XK_space, 0x20},
        {XK_Prior, 0x21, true},
        {XK_Next, 0x22, true},
        {XK_End, 0x23, true},
        {XK_Home, 0x24, true},
        {XK_Left, 0x25, true},
        {XK_Up, 0x26, true},
        {XK_Right, 0x27, true},
        {XK_Down, 0x28, true},
        {XK_Print, 0x2C, true},
        {XK_Insert, 0x2D, true},
        {XK_Delete, 0x2E, true},
        {XK_Super_L, 0x5B, true},
        {XK_Super_R, 0x5C, true},
        {XK_Menu, 0x5D, true},
        {XK_KP_Multiply, 0x6A},
        {XK_KP_Add, 0x6B},
        {XK_KP_Subtract, 0x6D},
        {XK_KP_Decimal, 0x6E},
        {XK_KP_Divide, 0x6F, true},
        {XK_Num_Lock, 0x90, true},
        {XK_Scroll_Lock, 0x91},
        {XK_Shift_L, 0xA0},
        {XK_Shift_R, 0xA1},
        {XK_Control_L, 0xA2},
        {XK_Control_R, 0xA3, true},
        {XK_Alt_L, 0xA4},
        {XK_Alt_R, 0xA5, true},
        {XK_ISO_Level3_Shift, 0xA5, true, true},
        {XF86XK_AudioMute, 0xAD, true},
        {XF86XK_AudioLowerVolume, 0xAE, true},
        {XF86XK_AudioRaiseVolume, 0xAF, true},
        {XF86XK_AudioNext, 0xB0, true},
        {XF86XK_AudioPrev, 0xB1, true},
        {XF86XK_AudioStop, 0xB2, true},
        {XF86XK_AudioPlay, 0xB3, true},
        {XK_semicolon, 0xBA},
        {XK_equal, 0xBB},
        {XK_comma, 0xBC},
        {XK_minus, 0xBD},
        {XK_period, 0xBE},
        {XK_slash, 0xBF},
        {XK_grave, 0xC0},
        {XK_bracketleft, 0xDB},
        {XK_backslash, 0xDC},
        {XK_bracketright, 0xDD},
        {XK_apostrophe, 0xDE},
        {XK_less, 0xE2},
        // The keypad's navigation layer (Num Lock off) reads as the digits'
        // keys, as the keys themselves are the same.
        {XK_KP_Insert, 0x60, false, true},
        {XK_KP_End, 0x61, false, true},
        {XK_KP_Down, 0x62, false, true},
        {XK_KP_Next, 0x63, false, true},
        {XK_KP_Left, 0x64, false, true},
        {XK_KP_Begin, 0x65, false, true},
        {XK_KP_Right, 0x66, false, true},
        {XK_KP_Home, 0x67, false, true},
        {XK_KP_Up, 0x68, false, true},
        {XK_KP_Prior, 0x69, false, true},
        {XK_KP_Delete, 0x6E, false, true},
    };
    for (const auto& row : named) t.push_back(row);
    return t;
  }();
  return table;
}

}  // namespace

std::optional<KeySym> keysym_of_virtual_key(std::uint16_t virtual_key, bool extended) {
  switch (virtual_key) {  // the generic codes press the left-hand key
    case 0x10: return XK_Shift_L;
    case 0x11: return XK_Control_L;
    case 0x12: return XK_Alt_L;
    case 0xFA: return XF86XK_AudioPlay;  // the play key is the play/pause key here
    default: break;
  }
  const KeyRow* fallback = nullptr;
  for (const auto& row : rows()) {
    if (row.read_only || row.virtual_key != virtual_key) continue;
    if (row.extended == extended) return row.keysym;
    if (!fallback) fallback = &row;
  }
  // Only Enter has two keys under one code; elsewhere the bit does not matter.
  if (fallback && virtual_key != 0x0D) return fallback->keysym;
  if (fallback && !extended) return fallback->keysym;
  return std::nullopt;
}

std::optional<VirtualKey> virtual_key_of_keysym(KeySym keysym) {
  for (const auto& row : rows()) {
    if (row.keysym == keysym) return VirtualKey{row.virtual_key, row.extended};
  }
  return std::nullopt;
}

KeySym keysym_of_character(char32_t character) {
  if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return character;
  switch (character) {
    case U'\n': case U'\r': return XK_Return;
    case U'\t': return XK_Tab;
    case U'\b': return XK_BackSpace;
    default: return 0x01000000 | character;
  }
}

std::optional<char32_t> character_of_keysym(KeySym keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char32_t>(keysym);
  if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) return static_cast<char32_t>(keysym - 0x01000000);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<char32_t>(U'0' + (keysym - XK_KP_0));
  switch (keysym) {
    case XK_KP_Space: return U' ';
    case XK_KP_Multiply: return U'*';
    case XK_KP_Add: return U'+';
    case XK_KP_Subtract: return U'-';
    case XK_KP_Decimal: return U'.';
    case XK_KP_Divide: return U'/';
    case XK_KP_Equal: return U'=';
    case XK_Return: case XK_KP_Enter: return U'\r';
    case XK_Tab: return U'\t';
    case XK_BackSpace: return U'\b';
    case XK_Escape: return U'\x1b';
    case XK_EuroSign: return U'\u20AC';
    default: return std::nullopt;
  }
}

}  // namespace murmex::platform::x11
