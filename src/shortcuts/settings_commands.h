// The shortcut module's one-setting commands as plain typed functions: seven
// enumerated settings given as text (never refused: an unknown text is
// logged and a fixed fallback stored), the custom provider's base URL, and
// the move of the recording overlay to where the stored settings put it.
#pragma once

#include <string_view>

#include "common/result.h"

namespace murmex::shortcuts {

class ShortcutModule;

void change_sound_theme_setting(ShortcutModule& module, std::string_view theme);
void change_overlay_position_setting(ShortcutModule& module, std::string_view position);
void change_overlay_style_setting(ShortcutModule& module, std::string_view style);
void change_paste_method_setting(ShortcutModule& module, std::string_view method);
void change_typing_tool_setting(ShortcutModule& module, std::string_view tool);
void change_clipboard_handling_setting(ShortcutModule& module, std::string_view handling);
void change_auto_submit_key_setting(ShortcutModule& module, std::string_view key);
Status change_post_process_base_url_setting(ShortcutModule& module, std::string_view provider_id,
                                            std::string_view base_url);

// Moves the "recording_overlay" window, shown or hidden, to the place the
// stored overlay position gives on the monitor under the pointer.
void update_overlay_position(ShortcutModule& module);

}  // namespace murmex::shortcuts
