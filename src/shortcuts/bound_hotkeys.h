// The bound-hotkey list: every stored binding's key combination as modifier
// flags and a Windows virtual key, whichever keyboard implementation is in
// force, so the typed-expansion tracking can tell a hotkey press from typing.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"

namespace murmex::shortcuts {

struct BoundHotkey {
  std::uint8_t ctrl = 0;
  std::uint8_t alt = 0;
  std::uint8_t shift = 0;
  std::uint8_t win = 0;
  std::uint16_t key_code = 0;
  bool operator==(const BoundHotkey&) const = default;
};

// Nothing when the text does not name exactly one main key with known names.
std::optional<BoundHotkey> parse_bound_hotkey(std::string_view text);

class BoundHotkeyList {
 public:
  // A copy, so a reader compares without holding the lock.
  std::vector<BoundHotkey> snapshot() const;
  void replace(std::vector<BoundHotkey> hotkeys);

 private:
  mutable std::shared_mutex mutex_;
  std::vector<BoundHotkey> hotkeys_;
};

// Rebuilds `list` from the stored bindings (unreadable key strings left out).
void refresh_bound_hotkeys(const AppHandle& app, BoundHotkeyList& list);

}  // namespace murmex::shortcuts
