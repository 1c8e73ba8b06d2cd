// The marks the program puts on the input it synthesizes (SendInput's
// dwExtraInfo), which its low-level hooks and raw input read back: keys and text of the
// program's own are heard as injected input; the letting-go and giving-back
// of the modifiers the user holds are not heard at all (the user's hand did
// not move, and a push-to-talk hotkey held with them stays held).
#pragma once

#include <cstdint>

namespace murmex::platform::windows {

// Raw input hands on only the low 32 bits of the mark (its keyboard record's
// field is a ULONG), so the marks fit in them.
inline constexpr std::uintptr_t kOwnKeyMark = 0x4D524D01;           // "MRM" 1, a key or text
inline constexpr std::uintptr_t kOwnHeldModifierMark = 0x4D524D02;  // "MRM" 2, a held modifier let go or given back

inline bool is_own_input(std::uintptr_t extra_info) {
  return extra_info == kOwnKeyMark || extra_info == kOwnHeldModifierMark;
}

}  // namespace murmex::platform::windows
