// The hotkey library's values: the keys and mouse buttons it knows, the
// sided modifier flags, a hotkey (modifiers and an optional key), its id and
// its error; the parser of hotkey strings and the text forms. Hotkey strings
// are what the settings keep as binding texts while the hook keyboard
// implementation is in force.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace murmex::shortcuts::hotkeys {

// 114 keys and mouse buttons, in this order (the order shows only in debug
// log lines).
enum class Key : std::uint8_t {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
  Space, Return, Tab, Escape,
  Delete,         // the Backspace key
  ForwardDelete,  // the Delete key
  Insert, Home, End, PageUp, PageDown, LeftArrow, RightArrow, UpArrow, DownArrow,
  Minus, Equal, LeftBracket, RightBracket, Backslash, Semicolon, Quote, Comma, Period, Slash, Grave, Section,
  JisYen, JisUnderscore, JisEisu, JisKana,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadDecimal, KeypadMultiply, KeypadPlus, KeypadClear, KeypadDivide, KeypadEnter, KeypadMinus, KeypadEquals,
  KeypadComma, CapsLock, ScrollLock, NumLock,
  MouseLeft, MouseRight, MouseMiddle, MouseX1, MouseX2,
};
inline constexpr std::size_t kKeyCount = 114;

// The variant's name ("A", "Num1", "KeypadEnter"), for debug lines.
std::string_view key_variant_name(Key key);
// The text hotkey strings and the key-recording events use ("A", "1",
// "Space", "Left", "§", "Backspace").
std::string_view key_display(Key key);
// The key a Windows virtual-key transition is; the extended bit tells the
// keypad's Enter from the main one. Nothing for keys the listener ignores.
std::optional<Key> key_from_virtual_key(std::uint16_t virtual_key, bool extended);

// Modifier flags: a left and a right flag per family; the family constant
// (both flags) in a registered hotkey means either side.
struct Modifiers {
  std::uint32_t bits = 0;

  static constexpr std::uint32_t CMD_LEFT = 0x1;
  static constexpr std::uint32_t SHIFT_LEFT = 0x2;
  static constexpr std::uint32_t CTRL_LEFT = 0x4;
  static constexpr std::uint32_t OPT_LEFT = 0x8;
  static constexpr std::uint32_t FN = 0x10;
  static constexpr std::uint32_t CMD_RIGHT = 0x20;
  static constexpr std::uint32_t SHIFT_RIGHT = 0x40;
  static constexpr std::uint32_t CTRL_RIGHT = 0x80;
  static constexpr std::uint32_t OPT_RIGHT = 0x100;
  static constexpr std::uint32_t CMD = CMD_LEFT | CMD_RIGHT;
  static constexpr std::uint32_t SHIFT = SHIFT_LEFT | SHIFT_RIGHT;
  static constexpr std::uint32_t CTRL = CTRL_LEFT | CTRL_RIGHT;
  static constexpr std::uint32_t OPT = OPT_LEFT | OPT_RIGHT;

  bool empty() const { return bits == 0; }
  bool operator==(const Modifiers&) const = default;
};

// "Ctrl+ShiftLeft": per family Ctrl, Opt, Shift, Cmd the family name (both
// sides), the sided name (one side) or nothing, then "Fn"; empty for none.
std::string modifiers_display(Modifiers modifiers);
// "Modifiers(CTRL_LEFT | CTRL_RIGHT)", "Modifiers(0x0)".
std::string modifiers_debug(Modifiers modifiers);

// Whether the modifiers held (`held`) satisfy those of a registered hotkey
// (`registered`): Fn in both or neither; per family, none registered needs
// none held, both registered need either, one side registered needs that side.
bool modifiers_match(Modifiers registered, Modifiers held);

struct Hotkey {
  Modifiers modifiers;
  std::optional<Key> key;
  bool operator==(const Hotkey&) const = default;
};

// "Ctrl+Space", "Ctrl+Shift", "F9"; "(none)" for neither.
std::string hotkey_display(const Hotkey& hotkey);
// "Hotkey { modifiers: Modifiers(CTRL), key: Some(Space) }".
std::string hotkey_debug(const Hotkey& hotkey);

struct HotkeyHash {
  std::size_t operator()(const Hotkey& hotkey) const {
    const std::size_t key = hotkey.key ? static_cast<std::size_t>(*hotkey.key) + 1 : 0;
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(hotkey.modifiers.bits) << 8) ^ key);
  }
};

struct HotkeyId {
  std::uint32_t value = 0;
  bool operator==(const HotkeyId&) const = default;
  auto operator<=>(const HotkeyId&) const = default;
};
// "HotkeyId(3)".
std::string hotkey_id_debug(HotkeyId id);

class HotkeyError {
 public:
  enum class Kind {
    Io,
    AccessibilityNotGranted,
    EventTapFailed,
    RunLoopSourceFailed,
    HotkeyNotFound,
    AlreadyRegistered,
    EventLoopNotRunning,
    Timeout,
    RecordingFailed,
    Platform,
    EmptyHotkey,
    InvalidFormat,
    UnknownKey,
    UnknownModifier,
    MutexPoisoned,
  };

  static HotkeyError of(Kind kind, std::string text = {}) { return HotkeyError(kind, std::move(text), {}); }
  static HotkeyError not_found(HotkeyId id) { return HotkeyError(Kind::HotkeyNotFound, {}, id); }

  Kind kind() const { return kind_; }
  // The message: "Unknown key: Foo", "Hotkey with id HotkeyId(3) not found", ...
  std::string display() const;
  bool operator==(const HotkeyError&) const = default;

 private:
  HotkeyError(Kind kind, std::string text, HotkeyId id) : kind_(kind), text_(std::move(text)), id_(id) {}
  Kind kind_;
  std::string text_;
  HotkeyId id_;
};

// Reads a hotkey string: "+"-separated parts, trimmed, empty parts skipped;
// modifier names anywhere, at most one key. Errors carry the part as written.
Expected<Hotkey, HotkeyError> parse_hotkey(std::string_view text);

}  // namespace murmex::shortcuts::hotkeys
