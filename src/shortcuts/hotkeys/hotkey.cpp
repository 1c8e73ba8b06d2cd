#include "shortcuts/hotkeys/hotkey.h"

#include <array>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/unicode.h"

namespace murmex::shortcuts::hotkeys {
namespace {

struct KeyInfo {
  std::string variant;
  std::string display;
  std::vector<std::string> names;  // lower-case
};

struct Tables {
  std::array<KeyInfo, kKeyCount> keys;
  std::unordered_map<std::string, Key> by_name;
  std::unordered_map<std::string, std::uint32_t> modifiers;
  std::array<std::optional<Key>, 256> by_virtual_key;  // the main Enter for 0x0D
};

Tables build_tables() {
  Tables t;
  std::size_t next = 0;
  auto add = [&](std::string variant, std::string display, std::initializer_list<std::string> names,
                 std::initializer_list<std::uint16_t> virtual_keys) {
    const auto key = static_cast<Key>(next);
    t.keys[next++] = KeyInfo{std::move(variant), std::move(display), names};
    for (const auto& name : names) t.by_name.emplace(name, key);
    for (std::uint16_t v : virtual_keys) t.by_virtual_key[v] = key;
  };
  for (char c = 'A'; c <= 'Z'; ++c) {
    const std::string upper(1, c);
    add(upper, upper, {std::string(1, ascii::to_lower(c))}, {static_cast<std::uint16_t>(c)});
  }
  for (char c = '0'; c <= '9'; ++c) {
    const std::string digit(1, c);
    add("Num" + digit, digit, {digit, "num" + digit}, {static_cast<std::uint16_t>(c)});
  }
  for (int n = 1; n <= 20; ++n) {
    const std::string f = "F" + std::to_string(n);
    add(f, f, {"f" + std::to_string(n)}, {static_cast<std::uint16_t>(0x6F + n)});
  }
  add("Space", "Space", {"space"}, {0x20});
  add("Return", "Return", {"return", "enter"}, {0x0D});
  add("Tab", "Tab", {"tab"}, {0x09});
  add("Escape", "Escape", {"escape", "esc"}, {0x1B});
  // "delete" names the Delete key here as in every other key-string reader
  // of the program (the global-shortcut grammar, the bound-hotkey list);
  // the Backspace key is "backspace" and displays so.
  add("Delete", "Backspace", {"backspace"}, {0x08});
  add("ForwardDelete", "ForwardDelete", {"forwarddelete", "del", "delete"}, {0x2E});
  add("Insert", "Insert", {"insert", "ins"}, {0x2D});
  add("Home", "Home", {"home"}, {0x24});
  add("End", "End", {"end"}, {0x23});
  add("PageUp", "PageUp", {"pageup"}, {0x21});
  add("PageDown", "PageDown", {"pagedown"}, {0x22});
  add("LeftArrow", "Left", {"left", "leftarrow"}, {0x25});
  add("RightArrow", "Right", {"right", "rightarrow"}, {0x27});
  add("UpArrow", "Up", {"up", "uparrow"}, {0x26});
  add("DownArrow", "Down", {"down", "downarrow"}, {0x28});
  add("Minus", "-", {"-", "minus"}, {0xBD});
  add("Equal", "=", {"=", "equal", "equals"}, {0xBB});
  add("LeftBracket", "[", {"[", "leftbracket"}, {0xDB});
  add("RightBracket", "]", {"]", "rightbracket"}, {0xDD});
  add("Backslash", "\\", {"\\", "backslash"}, {0xDC});
  add("Semicolon", ";", {";", "semicolon"}, {0xBA});
  add("Quote", "'", {"'", "quote"}, {0xDE});
  add("Comma", ",", {",", "comma"}, {0xBC});
  add("Period", ".", {".", "period"}, {0xBE});
  add("Slash", "/", {"/", "slash"}, {0xBF});
  add("Grave", "`", {"`", "grave", "backtick"}, {0xC0, 0xDF});
  add("Section", "\u00A7", {"\u00A7", "section"}, {0xE2});
  add("JisYen", "\u00A5", {"\u00A5", "yen", "jisyen"}, {});
  add("JisUnderscore", "JisUnderscore", {"jisunderscore"}, {});
  add("JisEisu", "Eisu", {"eisu", "jiseisu", "\u82F1\u6570"}, {});
  add("JisKana", "Kana", {"kana", "jiskana", "\u304B\u306A"}, {});
  for (char c = '0'; c <= '9'; ++c) {
    const std::string name = std::string("Keypad") + c;
    add(name, name, {std::string("keypad") + c}, {static_cast<std::uint16_t>(0x60 + (c - '0'))});
  }
  add("KeypadDecimal", "KeypadDecimal", {"keypaddecimal", "keypad."}, {0x6E});
  add("KeypadMultiply", "KeypadMultiply", {"keypadmultiply", "keypad*"}, {0x6A});
  add("KeypadPlus", "KeypadPlus", {"keypadplus"}, {0x6B});
  add("KeypadClear", "KeypadClear", {"keypadclear"}, {});
  add("KeypadDivide", "KeypadDivide", {"keypaddivide", "keypad/"}, {0x6F});
  add("KeypadEnter", "KeypadEnter", {"keypadenter"}, {});  // 0x0D with the extended bit
  add("KeypadMinus", "KeypadMinus", {"keypadminus", "keypad-"}, {0x6D});
  add("KeypadEquals", "KeypadEquals", {"keypadequals", "keypad="}, {});
  add("KeypadComma", "KeypadComma", {"keypadcomma", "keypad,"}, {});
  add("CapsLock", "CapsLock", {"capslock", "caps"}, {0x14});
  add("ScrollLock", "ScrollLock", {"scrolllock", "scroll"}, {0x91});
  add("NumLock", "NumLock", {"numlock"}, {0x90});
  add("MouseLeft", "MouseLeft", {"mouseleft", "leftclick", "lmb", "mouse1"}, {});
  add("MouseRight", "MouseRight", {"mouseright", "rightclick", "rmb", "mouse2"}, {});
  add("MouseMiddle", "MouseMiddle", {"mousemiddle", "middleclick", "mmb", "mouse3"}, {});
  add("MouseX1", "MouseX1", {"mousex1", "xbutton1", "mouse4", "back"}, {});
  add("MouseX2", "MouseX2", {"mousex2", "xbutton2", "mouse5", "forward"}, {});

  auto modifier = [&](std::uint32_t bits, std::initializer_list<std::string_view> names) {
    for (auto name : names) t.modifiers.emplace(std::string(name), bits);
  };
  modifier(Modifiers::CTRL, {"ctrl", "control"});
  modifier(Modifiers::CTRL_LEFT, {"lctrl", "ctrlleft", "ctrl_left", "lcontrol", "controlleft", "control_left"});
  modifier(Modifiers::CTRL_RIGHT,
           {"rctrl", "ctrlright", "ctrl_right", "rcontrol", "controlright", "control_right"});
  modifier(Modifiers::OPT, {"opt", "option", "alt"});
  modifier(Modifiers::OPT_LEFT,
           {"lopt", "lalt", "loption", "optleft", "opt_left", "altleft", "alt_left", "optionleft", "option_left"});
  modifier(Modifiers::OPT_RIGHT, {"ropt", "ralt", "roption", "altgr", "optright", "opt_right", "altright",
                                  "alt_right", "optionright", "option_right"});
  modifier(Modifiers::SHIFT, {"shift"});
  modifier(Modifiers::SHIFT_LEFT, {"lshift", "shiftleft", "shift_left"});
  modifier(Modifiers::SHIFT_RIGHT, {"rshift", "shiftright", "shift_right"});
  modifier(Modifiers::CMD, {"cmd", "command", "win", "windows", "meta", "super"});
  modifier(Modifiers::CMD_LEFT, {"lcmd", "cmdleft", "cmd_left", "lcommand", "commandleft", "command_left",
                                 "winleft", "win_left", "windowsleft", "windows_left", "metaleft", "meta_left",
                                 "superleft", "super_left"});
  modifier(Modifiers::CMD_RIGHT, {"rcmd", "cmdright", "cmd_right", "rcommand", "commandright", "command_right",
                                  "winright", "win_right", "windowsright", "windows_right", "metaright",
                                  "meta_right", "superright", "super_right"});
  modifier(Modifiers::FN, {"fn", "function"});
  return t;
}

const Tables& tables() {
  static const Tables t = build_tables();
  return t;
}

const KeyInfo& info(Key key) { return tables().keys[static_cast<std::size_t>(key)]; }

struct Family {
  std::uint32_t left;
  std::uint32_t right;
  std::string_view name;
};
// The display order of the sided families.
constexpr Family kFamilies[] = {
    {Modifiers::CTRL_LEFT, Modifiers::CTRL_RIGHT, "Ctrl"},
    {Modifiers::OPT_LEFT, Modifiers::OPT_RIGHT, "Opt"},
    {Modifiers::SHIFT_LEFT, Modifiers::SHIFT_RIGHT, "Shift"},
    {Modifiers::CMD_LEFT, Modifiers::CMD_RIGHT, "Cmd"},
};

}  // namespace

std::string_view key_variant_name(Key key) { return info(key).variant; }
std::string_view key_display(Key key) { return info(key).display; }

std::optional<Key> key_from_virtual_key(std::uint16_t virtual_key, bool extended) {
  if (virtual_key == 0x0D && extended) return Key::KeypadEnter;
  if (virtual_key >= 256) return std::nullopt;
  return tables().by_virtual_key[virtual_key];
}

std::string modifiers_display(Modifiers modifiers) {
  std::string out;
  auto append = [&](std::string_view name) {
    if (!out.empty()) out += '+';
    out += name;
  };
  for (const auto& family : kFamilies) {
    const bool left = modifiers.bits & family.left;
    const bool right = modifiers.bits & family.right;
    if (left && right) {
      append(family.name);
    } else if (left) {
      append(fmt::format("{}Left", family.name));
    } else if (right) {
      append(fmt::format("{}Right", family.name));
    }
  }
  if (modifiers.bits & Modifiers::FN) append("Fn");
  return out;
}

std::string modifiers_debug(Modifiers modifiers) {
  struct Flag {
    std::uint32_t bits;
    std::string_view name;
  };
  static constexpr Flag kFlags[] = {
      {Modifiers::CMD_LEFT, "CMD_LEFT"},     {Modifiers::SHIFT_LEFT, "SHIFT_LEFT"},
      {Modifiers::CTRL_LEFT, "CTRL_LEFT"},   {Modifiers::OPT_LEFT, "OPT_LEFT"},
      {Modifiers::FN, "FN"},                 {Modifiers::CMD_RIGHT, "CMD_RIGHT"},
      {Modifiers::SHIFT_RIGHT, "SHIFT_RIGHT"}, {Modifiers::CTRL_RIGHT, "CTRL_RIGHT"},
      {Modifiers::OPT_RIGHT, "OPT_RIGHT"},   {Modifiers::CMD, "CMD"},
      {Modifiers::SHIFT, "SHIFT"},           {Modifiers::CTRL, "CTRL"},
      {Modifiers::OPT, "OPT"},
  };
  if (modifiers.bits == 0) return "Modifiers(0x0)";
  std::string names;
  std::uint32_t covered = 0;
  for (const auto& flag : kFlags) {
    if ((modifiers.bits & flag.bits) != flag.bits || (flag.bits & ~covered) == 0) continue;
    if (!names.empty()) names += " | ";
    names += flag.name;
    covered |= flag.bits;
  }
  if (const std::uint32_t rest = modifiers.bits & ~covered) {
    if (!names.empty()) names += " | ";
    names += fmt::format("0x{:x}", rest);
  }
  return fmt::format("Modifiers({})", names);
}

bool modifiers_match(Modifiers registered, Modifiers held) {
  if (((registered.bits ^ held.bits) & Modifiers::FN) != 0) return false;
  for (const auto& family : kFamilies) {
    const bool r_left = registered.bits & family.left;
    const bool r_right = registered.bits & family.right;
    const bool h_left = held.bits & family.left;
    const bool h_right = held.bits & family.right;
    if (!r_left && !r_right) {
      if (h_left || h_right) return false;
    } else if (r_left && r_right) {
      if (!h_left && !h_right) return false;
    } else if (r_left) {
      if (!h_left) return false;
    } else if (!h_right) {
      return false;
    }
  }
  return true;
}

std::string hotkey_display(const Hotkey& hotkey) {
  std::string mods = modifiers_display(hotkey.modifiers);
  if (!hotkey.key) return mods.empty() ? "(none)" : mods;
  if (mods.empty()) return std::string(key_display(*hotkey.key));
  return fmt::format("{}+{}", mods, key_display(*hotkey.key));
}

std::string hotkey_debug(const Hotkey& hotkey) {
  const std::string key = hotkey.key ? fmt::format("Some({})", key_variant_name(*hotkey.key)) : "None";
  return fmt::format("Hotkey {{ modifiers: {}, key: {} }}", modifiers_debug(hotkey.modifiers), key);
}

std::string hotkey_id_debug(HotkeyId id) { return fmt::format("HotkeyId({})", id.value); }

std::string HotkeyError::display() const {
  switch (kind_) {
    case Kind::Io: return fmt::format("IO error: {}", text_);
    case Kind::AccessibilityNotGranted:
      return "Accessibility permission not granted. Please enable it in System Settings > Privacy & Security > "
             "Accessibility";
    case Kind::EventTapFailed: return fmt::format("Failed to create event tap: {}", text_);
    case Kind::RunLoopSourceFailed: return "Failed to create run loop source";
    case Kind::HotkeyNotFound: return fmt::format("Hotkey with id {} not found", hotkey_id_debug(id_));
    case Kind::AlreadyRegistered: return fmt::format("Hotkey already registered: {}", text_);
    case Kind::EventLoopNotRunning: return "Event loop not running";
    case Kind::Timeout: return "Operation timed out";
    case Kind::RecordingFailed: return "Failed to start recording";
    case Kind::Platform: return fmt::format("Platform error: {}", text_);
    case Kind::EmptyHotkey: return "Hotkey cannot be empty (must have at least a key or modifiers)";
    case Kind::InvalidFormat: return fmt::format("Invalid hotkey format: {}", text_);
    case Kind::UnknownKey: return fmt::format("Unknown key: {}", text_);
    case Kind::UnknownModifier: return fmt::format("Unknown modifier: {}", text_);
    case Kind::MutexPoisoned: return "Internal error: Mutex poisoned";
  }
  return {};
}

Expected<Hotkey, HotkeyError> parse_hotkey(std::string_view text) {
  const std::string_view whole = unicode::trim(text);
  if (whole.empty()) return HotkeyError::of(HotkeyError::Kind::EmptyHotkey);
  const auto& t = tables();
  Hotkey hotkey;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = whole.find('+', start);
    const std::string_view part =
        unicode::trim(whole.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (!part.empty()) {
      const std::string lower = unicode::to_lower(part);
      if (auto m = t.modifiers.find(lower); m != t.modifiers.end()) {
        hotkey.modifiers.bits |= m->second;
      } else if (hotkey.key) {
        return HotkeyError::of(HotkeyError::Kind::InvalidFormat,
                               fmt::format("Multiple keys specified: already have a key, found '{}'", part));
      } else if (auto k = t.by_name.find(lower); k != t.by_name.end()) {
        hotkey.key = k->second;
      } else {
        return HotkeyError::of(HotkeyError::Kind::UnknownKey, std::string(part));
      }
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (hotkey.modifiers.empty() && !hotkey.key) return HotkeyError::of(HotkeyError::Kind::EmptyHotkey);
  return hotkey;
}

}  // namespace murmex::shortcuts::hotkeys
