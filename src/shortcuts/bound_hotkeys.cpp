#include "shortcuts/bound_hotkeys.h"

#include <charconv>
#include <map>
#include <mutex>
#include <string>

#include "common/unicode.h"
#include "settings/settings_service.h"

namespace murmex::shortcuts {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Decimal digits only (no sign), as a number within [low, high].
std::optional<unsigned> small_number(std::string_view digits, unsigned low, unsigned high) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value < low || value > high) return std::nullopt;
  return value;
}

const std::map<std::string, std::uint16_t, std::less<>>& named_keys() {
  static const std::map<std::string, std::uint16_t, std::less<>> table = [] {
    std::map<std::string, std::uint16_t, std::less<>> t;
    const std::pair<std::uint16_t, std::vector<std::string>> rows[] = {
        {0x08, {"backspace"}},
        {0x09, {"tab"}},
        {0x0D, {"enter", "return"}},
        {0x13, {"pause"}},
        {0x1B, {"esc", "escape"}},
        {0x20, {"space"}},
        {0x21, {"pageup", "page up"}},
        {0x22, {"pagedown", "page down"}},
        {0x23, {"end"}},
        {0x24, {"home"}},
        {0x25, {"left", "leftarrow", "arrowleft"}},
        {0x26, {"up", "uparrow", "arrowup"}},
        {0x27, {"right", "rightarrow", "arrowright"}},
        {0x28, {"down", "downarrow", "arrowdown"}},
        {0x2C, {"printscreen", "print screen"}},
        {0x2D, {"ins", "insert"}},
        {0x2E, {"del", "delete", "forwarddelete"}},
        {0x5D, {"menu", "contextmenu"}},
        {0x6A, {"keypad*", "numpad *", "keypadmultiply"}},
        {0x6B, {"keypadplus"}},
        {0x6D, {"keypad-", "numpad -", "keypadminus"}},
        {0x6E, {"keypad.", "numpad .", "keypaddecimal"}},
        {0x6F, {"keypad/", "numpad /", "keypaddivide"}},
        {0xBA, {";", "semicolon"}},
        {0xBB, {"=", "equal", "equals"}},
        {0xBC, {",", "comma"}},
        {0xBD, {"-", "minus"}},
        {0xBE, {".", "period"}},
        {0xBF, {"/", "slash"}},
        {0xC0, {"`", "grave", "backtick", "backquote"}},
        {0xDB, {"[", "bracketleft", "leftbracket"}},
        {0xDC, {"\\", "backslash"}},
        {0xDD, {"]", "bracketright", "rightbracket"}},
        {0xDE, {"'", "quote"}},
    };
    for (const auto& [code, names] : rows) {
      for (const auto& name : names) t.emplace(name, code);
    }
    return t;
  }();
  return table;
}

std::optional<std::uint16_t> main_key_code(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c);
  }
  if (name.size() > 1 && name[0] == 'f') {
    if (auto n = small_number(name.substr(1), 1, 24)) return static_cast<std::uint16_t>(0x6F + *n);
  }
  for (std::string_view prefix : {"numpad ", "numpad", "keypad"}) {
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
      if (auto n = small_number(name.substr(prefix.size()), 0, 9)) return static_cast<std::uint16_t>(0x60 + *n);
    }
  }
  if (name.size() > 3 && name.substr(0, 3) == "num") {
    if (auto n = small_number(name.substr(3), 0, 9)) return static_cast<std::uint16_t>(0x30 + *n);
  }
  const auto& table = named_keys();
  if (auto it = table.find(name); it != table.end()) return it->second;
  return std::nullopt;
}

}  // namespace

std::optional<BoundHotkey> parse_bound_hotkey(std::string_view text) {
  BoundHotkey out;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    std::string piece = unicode::to_lower(unicode::trim(raw));
    if (ends_with(piece, "_left")) {
      piece.resize(piece.size() - 5);
    } else if (ends_with(piece, "_right")) {
      piece.resize(piece.size() - 6);
    }
    if (piece.empty()) return std::nullopt;
    if (piece == "ctrl" || piece == "control") {
      out.ctrl = 1;
    } else if (piece == "alt" || piece == "option") {
      out.alt = 1;
    } else if (piece == "shift") {
      out.shift = 1;
    } else if (piece == "win" || piece == "windows" || piece == "cmd" || piece == "command" || piece == "meta" ||
               piece == "super") {
      out.win = 1;
    } else {
      if (have_key) return std::nullopt;
      auto code = main_key_code(unicode::trim(piece));
      if (!code) return std::nullopt;
      out.key_code = *code;
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return std::nullopt;
  return out;
}

std::vector<BoundHotkey> BoundHotkeyList::snapshot() const {
  std::shared_lock lock(mutex_);
  return hotkeys_;
}

void BoundHotkeyList::replace(std::vector<BoundHotkey> hotkeys) {
  std::unique_lock lock(mutex_);
  hotkeys_.swap(hotkeys);
}

void refresh_bound_hotkeys(const AppHandle& app, BoundHotkeyList& list) {
  std::vector<BoundHotkey> fresh;
  for (const auto& [id, binding] : settings::lookup_binding_settings(app)) {
    if (auto parsed = parse_bound_hotkey(binding.current_binding)) fresh.push_back(*parsed);
  }
  list.replace(std::move(fresh));
}

}  // namespace murmex::shortcuts
