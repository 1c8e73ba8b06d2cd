// The desktop's system-wide shortcut registry ("global shortcuts"): a key
// combination registered here fires its callback on press and release, in
// whatever application has the focus. The key-string grammar is the service's
// and is part of the settings format (stored bindings are read with it), so
// every back end shares the one parser below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::platform {

// Modifier bits of a shortcut.
inline constexpr std::uint8_t kShortcutShift = 0x1;
inline constexpr std::uint8_t kShortcutControl = 0x2;
inline constexpr std::uint8_t kShortcutAlt = 0x4;
inline constexpr std::uint8_t kShortcutSuper = 0x8;

// A parsed key combination: modifiers, one main key (an index into the
// service's key table) and an identifier derived from both. Two key strings
// that name the same modifiers and key are the same shortcut.
struct ShellHotkey {
  std::uint8_t modifiers = 0;
  std::uint16_t key = 0;
  std::uint32_t id = 0;
  bool operator==(const ShellHotkey&) const = default;
};

// Reads a key string: "+"-separated tokens, names compared without letter
// case. One token is read untrimmed as a key without modifiers; with several,
// each is trimmed, every one but the last must be a modifier word and the
// last a key name. The error says which token failed.
Result<ShellHotkey> parse_shell_hotkey(std::string_view text);

// The service's text form: "shift+", "control+", "alt+", "super+" for the
// modifiers present, then the key's code name ("shift+control+Space").
std::string render_shell_hotkey(const ShellHotkey& hotkey);
// The modifier families as the written form starts with: "shift+control+".
std::string shell_modifiers_prefix(std::uint8_t modifiers);

// The key's code name ("KeyA", "Space"); empty for an index outside the table.
std::string_view shell_key_name(std::uint16_t key);
// The Windows virtual-key code of the main key; nothing for a key the
// keyboard has no code for.
std::optional<std::uint16_t> shell_key_virtual_key(std::uint16_t key);
// Whether a key transition (virtual key and extended bit) is the main key:
// the extended bit tells the keypad's Enter from the main one.
bool shell_key_matches(std::uint16_t key, std::uint16_t virtual_key, bool extended);

enum class ShortcutState { Pressed, Released };

class GlobalShortcutService {
 public:
  // Called with the hotkey of the event and its state; on the desktop's main
  // thread, one event at a time.
  using Callback = std::function<void(const ShellHotkey& hotkey, ShortcutState state)>;

  virtual ~GlobalShortcutService() = default;
  // Whether the hotkey is registered by this process.
  virtual bool is_registered(const ShellHotkey& hotkey) = 0;
  // Registration and unregistration happen on the main thread; the caller
  // waits, so success means the hotkey is active (or gone). Unregistering
  // also forgets the callback.
  virtual Status register_hotkey(const ShellHotkey& hotkey, Callback callback) = 0;
  virtual Status unregister_hotkey(const ShellHotkey& hotkey) = 0;
};

}  // namespace murmex::platform
