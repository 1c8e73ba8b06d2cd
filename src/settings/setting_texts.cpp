#include "settings/setting_texts.h"

#include "common/json_record.h"
#include "common/log.h"

namespace murmex::settings {
namespace {

constexpr const char* kSettingTextsLogTarget = "murmex_app_lib::shortcut";

// The value whose stored name is exactly `text`; else the warning and `fallback`.
template <typename E>
E stored_value_or(std::string_view text, E fallback, std::string_view setting) {
  const auto names = json_enum_names(E{}).names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  LOG_WARN(kSettingTextsLogTarget, "Invalid {} '{}', defaulting to {}", setting, text, to_name(fallback));
  return fallback;
}

}  // namespace

SoundTheme sound_theme_from_text(std::string_view text) {
  return stored_value_or(text, SoundTheme::Marimba, "sound theme");
}

OverlayPosition overlay_position_from_text(std::string_view text) {
  // "none" is an old name of the bottom position, not a mistake.
  if (text == "none") return OverlayPosition::Bottom;
  return stored_value_or(text, OverlayPosition::Bottom, "overlay position");
}

OverlayStyle overlay_style_from_text(std::string_view text) {
  return stored_value_or(text, OverlayStyle::Minimal, "overlay style");
}

PasteMethod paste_method_from_text(std::string_view text) {
  return stored_value_or(text, PasteMethod::CtrlV, "paste method");
}

TypingTool typing_tool_from_text(std::string_view text) { return stored_value_or(text, TypingTool::Auto, "typing tool"); }

ClipboardHandling clipboard_handling_from_text(std::string_view text) {
  return stored_value_or(text, ClipboardHandling::DontModify, "clipboard handling");
}

AutoSubmitKey auto_submit_key_from_text(std::string_view text) {
  return stored_value_or(text, AutoSubmitKey::Enter, "auto submit key");
}

}  // namespace murmex::settings
