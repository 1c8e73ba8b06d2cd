// Clipboard paste: the text goes onto the clipboard, the application's paste
// shortcut is pressed with synthetic keys, and the clipboard gets back what it
// held before. Also the shared clipboard paste of hotkey actions and live typing.
#pragma once

#include <cstdint>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "platform/key_synthesis.h"
#include "settings/enums.h"

namespace murmex::delivery {

// Time the modifiers stay down after the shortcut's key, and the pause before
// the clipboard is restored: applications read the clipboard when they see the
// shortcut, some of them late.
inline constexpr std::uint64_t kModifierHoldMs = 100;
inline constexpr std::uint64_t kRestoreDelayMs = 50;

// Needs the caller to hold the input-synthesis facility (`keys`) for the
// whole call. Only CtrlV, ShiftInsert and CtrlShiftV are clipboard methods.
Status paste_via_clipboard(platform::KeySynthesizer& keys, std::string_view text, const AppHandle& app,
                           settings::PasteMethod method, std::uint64_t delay_ms);

// Ctrl+V with a 20 ms delay under the synthetic-input guard, for the hotkey
// actions and the live typing worker. An empty text succeeds at once. Records
// the paste target on success and drops the field session on failure.
Status paste_with_clipboard(std::string_view text, const AppHandle& app);

// The live typing worker's pastes (inserted phrases, the words a dictation
// ends with): as paste_with_clipboard, but by the user's paste method where
// that names how the application takes text (Shift+Insert, Ctrl+Shift+V, or
// typed): a terminal takes Ctrl+V as a character. The methods that name no
// keys (none, the external script) keep Ctrl+V.
Status paste_live_text(std::string_view text, const AppHandle& app);

}  // namespace murmex::delivery
