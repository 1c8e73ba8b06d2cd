// The global-shortcut keyboard implementation: a binding's key string is
// registered with the desktop's global-shortcut service, whose presses and
// releases reach the shortcut handler under the binding's id.
#pragma once

#include <string_view>

#include "common/result.h"
#include "settings/bindings.h"

namespace murmex::shortcuts {

class ShortcutModule;

inline constexpr const char* kShortcutNeedsModifier =
    "Shortcut must include a modifier (Ctrl, Alt, Shift, or Win) \u2014 a bare key would fire on every keypress";
inline constexpr const char* kShortcutNeedsMainKey =
    "Shortcuts must include a main key (letter, number, F-key, etc.) in addition to modifiers";

// The program's own check of a key string before the service sees it.
Status validate_global_shortcut(std::string_view key);

Status register_global_shortcut(ShortcutModule& module, settings::ShortcutBinding binding);
// A binding still held when it goes away gets its release delivered here,
// since the service forgets the callback that would have delivered it.
Status unregister_global_shortcut(ShortcutModule& module, settings::ShortcutBinding binding);

// Start-up registration of the stored bindings with the service; failures are
// logged and skipped.
void init_shell_shortcuts(ShortcutModule& module);

// The registration skip rule shared by every bulk registration: "cancel" is
// live only during a dictation, "transcribe_with_post_process" is never
// registered in bulk, "review_selection" only while selection review is on.
bool skipped_in_bulk_registration(std::string_view binding_id, bool selection_review_enabled);

}  // namespace murmex::shortcuts
