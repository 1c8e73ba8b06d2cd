#include "platform/global_shortcuts.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "common/unicode.h"

namespace murmex::platform {
namespace {

struct KeyEntry {
  std::string_view name;        // the code name, as rendered
  std::uint16_t virtual_key;    // 0: none on the keyboard
  bool extended = false;        // told apart from another key of the same code by the extended bit
};

constexpr std::uint16_t kEnterVirtualKey = 0x0D;

// Built once: the code names of the keys the service supports, with their
// Windows virtual keys.
const std::vector<KeyEntry>& key_table() {
  static const std::vector<KeyEntry> table = [] {
    std::vector<KeyEntry> t;
    static const std::array<std::string, 26> letters = [] {
      std::array<std::string, 26> out;
      for (int i = 0; i < 26; ++i) out[i] = std::string("Key") + static_cast<char>('A' + i);
      return out;
    }();
    static const std::array<std::string, 10> digits = [] {
      std::array<std::string, 10> out;
      for (int i = 0; i < 10; ++i) out[i] = std::string("Digit") + static_cast<char>('0' + i);
      return out;
    }();
    static const std::array<std::string, 24> functions = [] {
      std::array<std::string, 24> out;
      for (int i = 0; i < 24; ++i) out[i] = "F" + std::to_string(i + 1);
      return out;
    }();
    static const std::array<std::string, 10> numpad = [] {
      std::array<std::string, 10> out;
      for (int i = 0; i < 10; ++i) out[i] = std::string("Numpad") + static_cast<char>('0' + i);
      return out;
    }();
    for (int i = 0; i < 26; ++i) t.push_back({letters[i], static_cast<std::uint16_t>(0x41 + i)});
    for (int i = 0; i < 10; ++i) t.push_back({digits[i], static_cast<std::uint16_t>(0x30 + i)});
    for (int i = 0; i < 24; ++i) t.push_back({functions[i], static_cast<std::uint16_t>(0x70 + i)});
    const KeyEntry named[] = {
        {"Space", 0x20},          {"Enter", kEnterVirtualKey}, {"Tab", 0x09},          {"Escape", 0x1B},
        {"Backspace", 0x08},      {"Delete", 0x2E},            {"Insert", 0x2D},       {"Home", 0x24},
        {"End", 0x23},            {"PageUp", 0x21},            {"PageDown", 0x22},     {"ArrowUp", 0x26},
        {"ArrowDown", 0x28},      {"ArrowLeft", 0x25},         {"ArrowRight", 0x27},   {"CapsLock", 0x14},
        {"NumLock", 0x90},        {"ScrollLock", 0x91},        {"PrintScreen", 0x2C},  {"Pause", 0x13},
        {"Backquote", 0xC0},      {"Backslash", 0xDC},         {"BracketLeft", 0xDB},  {"BracketRight", 0xDD},
        {"Comma", 0xBC},          {"Period", 0xBE},            {"Slash", 0xBF},        {"Semicolon", 0xBA},
        {"Quote", 0xDE},          {"Minus", 0xBD},             {"Equal", 0xBB},
    };
    for (const auto& e : named) t.push_back(e);
    for (int i = 0; i < 10; ++i) t.push_back({numpad[i], static_cast<std::uint16_t>(0x60 + i)});
    const KeyEntry more[] = {
        {"NumpadAdd", 0x6B},       {"NumpadSubtract", 0x6D},  {"NumpadMultiply", 0x6A},
        {"NumpadDivide", 0x6F},    {"NumpadDecimal", 0x6E},   {"NumpadEnter", kEnterVirtualKey, true},
        {"NumpadEqual", 0},        {"AudioVolumeUp", 0xAF},   {"AudioVolumeDown", 0xAE},
        {"AudioVolumeMute", 0xAD}, {"MediaPlay", 0xFA},       {"MediaPause", 0},
        {"MediaPlayPause", 0xB3},  {"MediaStop", 0xB2},       {"MediaTrackNext", 0xB0},
        {"MediaTrackPrevious", 0xB1},
    };
    for (const auto& e : more) t.push_back(e);
    return t;
  }();
  return table;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::uint16_t> index_of(std::string_view code_name) {
  const auto& table = key_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == code_name) return static_cast<std::uint16_t>(i);
  }
  return std::nullopt;
}

// The short forms the service accepts besides the code names.
struct Alias {
  std::string_view upper;
  std::string_view code;
};
constexpr Alias kAliases[] = {
    {"'", "Quote"},          {",", "Comma"},             {"-", "Minus"},
    {".", "Period"},         {"/", "Slash"},             {";", "Semicolon"},
    {"=", "Equal"},          {"[", "BracketLeft"},       {"\\", "Backslash"},
    {"]", "BracketRight"},   {"`", "Backquote"},         {"UP", "ArrowUp"},
    {"DOWN", "ArrowDown"},   {"LEFT", "ArrowLeft"},      {"RIGHT", "ArrowRight"},
    {"ESC", "Escape"},       {"NUMADD", "NumpadAdd"},    {"NUMPLUS", "NumpadAdd"},
    {"NUMPADPLUS", "NumpadAdd"}, {"NUMSUBTRACT", "NumpadSubtract"}, {"NUMMULTIPLY", "NumpadMultiply"},
    {"NUMDIVIDE", "NumpadDivide"}, {"NUMDECIMAL", "NumpadDecimal"}, {"NUMENTER", "NumpadEnter"},
    {"NUMEQUAL", "NumpadEqual"}, {"PAUSEBREAK", "Pause"},   {"VOLUMEUP", "AudioVolumeUp"},
    {"VOLUMEDOWN", "AudioVolumeDown"}, {"VOLUMEMUTE", "AudioVolumeMute"},
};

std::optional<std::uint16_t> key_of(std::string_view token) {
  const std::string upper = ascii_upper(token);
  const auto& table = key_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (ascii_upper(table[i].name) == upper) return static_cast<std::uint16_t>(i);
  }
  if (upper.size() == 1) {
    const char c = upper[0];
    if (c >= 'A' && c <= 'Z') return index_of(std::string("Key") + c);
    if (c >= '0' && c <= '9') return index_of(std::string("Digit") + c);
  }
  if (upper.size() == 4 && upper.starts_with("NUM") && upper[3] >= '0' && upper[3] <= '9') {
    return index_of(std::string("Numpad") + upper[3]);
  }
  for (const auto& alias : kAliases) {
    if (alias.upper == upper) return index_of(alias.code);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> modifier_of(std::string_view token) {
  const std::string upper = ascii_upper(token);
  if (upper == "ALT" || upper == "OPTION") return kShortcutAlt;
  if (upper == "CTRL" || upper == "CONTROL" || upper == "CMDORCTRL" || upper == "CMDORCONTROL" ||
      upper == "COMMANDORCTRL" || upper == "COMMANDORCONTROL") {
    return kShortcutControl;
  }
  if (upper == "SHIFT") return kShortcutShift;
  if (upper == "SUPER" || upper == "CMD" || upper == "COMMAND") return kShortcutSuper;
  return std::nullopt;
}

ShellHotkey make_hotkey(std::uint8_t modifiers, std::uint16_t key) {
  return ShellHotkey{modifiers, key, (static_cast<std::uint32_t>(modifiers) << 16) | key};
}

}  // namespace

Result<ShellHotkey> parse_shell_hotkey(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    tokens.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (tokens.size() == 1) {
    auto key = key_of(tokens[0]);
    if (!key) return make_error("unrecognised key name '{}'", tokens[0]);
    return make_hotkey(0, *key);
  }
  std::uint8_t modifiers = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = unicode::trim(tokens[i]);
    if (token.empty()) return make_error("empty key name in '{}'", text);
    const bool last = i + 1 == tokens.size();
    if (auto modifier = modifier_of(token)) {
      if (last) return make_error("no main key after the modifiers in '{}'", text);
      modifiers |= *modifier;
      continue;
    }
    auto key = key_of(token);
    if (!key) return make_error("unrecognised key name '{}'", token);
    if (!last) return make_error("the main key '{}' must come last", token);
    return make_hotkey(modifiers, *key);
  }
  return make_error("no main key in '{}'", text);  // not reached: the last token decides above
}

std::string shell_modifiers_prefix(std::uint8_t modifiers) {
  std::string out;
  if (modifiers & kShortcutShift) out += "shift+";
  if (modifiers & kShortcutControl) out += "control+";
  if (modifiers & kShortcutAlt) out += "alt+";
  if (modifiers & kShortcutSuper) out += "super+";
  return out;
}

std::string render_shell_hotkey(const ShellHotkey& hotkey) {
  return shell_modifiers_prefix(hotkey.modifiers) + std::string(shell_key_name(hotkey.key));
}

std::string_view shell_key_name(std::uint16_t key) {
  const auto& table = key_table();
  return key < table.size() ? table[key].name : std::string_view();
}


std::optional<std::uint16_t> shell_key_virtual_key(std::uint16_t key) {
  const auto& table = key_table();
  if (key >= table.size() || table[key].virtual_key == 0) return std::nullopt;
  return table[key].virtual_key;
}

bool shell_key_matches(std::uint16_t key, std::uint16_t virtual_key, bool extended) {
  const auto& table = key_table();
  if (key >= table.size() || table[key].virtual_key == 0 || table[key].virtual_key != virtual_key) return false;
  return virtual_key != kEnterVirtualKey || table[key].extended == extended;
}

}  // namespace murmex::platform
