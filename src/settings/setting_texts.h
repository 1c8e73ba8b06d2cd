// The enumerated settings as the settings page sends them: plain text that is
// never refused. A stored name (compared exactly, letter case included) gives
// its value; any other text is logged as a warning and gives the setting's
// fallback, so an older or newer page cannot leave a setting unsaved.
#pragma once

#include <string_view>

#include "settings/enums.h"

namespace murmex::settings {

SoundTheme sound_theme_from_text(std::string_view text);          // fallback marimba
OverlayPosition overlay_position_from_text(std::string_view text);  // "none" (older pages) and fallback: bottom
OverlayStyle overlay_style_from_text(std::string_view text);      // fallback minimal
PasteMethod paste_method_from_text(std::string_view text);        // fallback ctrl_v
TypingTool typing_tool_from_text(std::string_view text);          // fallback auto
ClipboardHandling clipboard_handling_from_text(std::string_view text);  // fallback dont_modify
AutoSubmitKey auto_submit_key_from_text(std::string_view text);   // fallback enter

}  // namespace murmex::settings
