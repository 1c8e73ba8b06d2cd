#include "shortcuts/settings_commands.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "common/log.h"
#include "platform/window_host.h"
#include "settings/overlay_switch.h"
#include "settings/settings_service.h"
#include "shortcuts/shortcut_module.h"

namespace murmex::shortcuts {
namespace {

using namespace settings;

constexpr const char* kTarget = "murmex_app_lib::shortcut";
constexpr const char* kOverlayLabel = "recording_overlay";
// The overlay's size when the window cannot tell its own.
constexpr double kOverlayFallbackWidth = 272;
constexpr double kOverlayFallbackHeight = 68;
constexpr double kOverlayBottomMargin = 28;

// The value whose stored name is exactly `text`; else the warning and `fallback`.
template <typename E>
E value_or_fallback(std::string_view text, std::initializer_list<E> values, E fallback, std::string_view warning) {
  for (E value : values) {
    if (to_name(value) == text) return value;
  }
  LOG_WARN(kTarget, "Invalid {} '{}', defaulting to {}", warning, text, to_name(fallback));
  return fallback;
}

template <typename Change>
void store(ShortcutModule& module, Change change) {
  update_settings(module.app(), [&](AppSettings& s) { change(s); });
}

std::optional<platform::LogicalPosition> compute_overlay_position(ShortcutModule& module, double width, double height) {
  auto monitor = module.app().platform().windows->monitor_under_cursor();
  if (!monitor) return std::nullopt;
  const double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
  const double left = monitor->x / scale;
  const double top = monitor->y / scale;
  const double monitor_width = monitor->width / scale;
  const double monitor_height = monitor->height / scale;
  const double x = left + (monitor_width - width) / 2;
  if (get_settings(module.app()).overlay_position == OverlayPosition::Top) return platform::LogicalPosition{x, top};
  return platform::LogicalPosition{x, top + monitor_height - height - kOverlayBottomMargin};
}

}  // namespace

void change_sound_theme_setting(ShortcutModule& module, std::string_view theme) {
  const auto value = value_or_fallback(theme, {SoundTheme::Marimba, SoundTheme::Pop, SoundTheme::Custom},
                                       SoundTheme::Marimba, "sound theme");
  store(module, [&](AppSettings& s) { s.sound_theme = value; });
}

void change_overlay_position_setting(ShortcutModule& module, std::string_view position) {
  // "none" is an old name of the bottom position, not a mistake.
  const auto value = position == "none" ? OverlayPosition::Bottom
                                        : value_or_fallback(position, {OverlayPosition::Top, OverlayPosition::Bottom},
                                                            OverlayPosition::Bottom, "overlay position");
  store(module, [&](AppSettings& s) { s.overlay_position = value; });
  update_overlay_position(module);
}

void change_overlay_style_setting(ShortcutModule& module, std::string_view style) {
  const auto value = value_or_fallback(style, {OverlayStyle::None, OverlayStyle::Minimal, OverlayStyle::Live},
                                       OverlayStyle::Minimal, "overlay style");
  store(module, [&](AppSettings& s) { s.overlay_style = value; });
  overlay_enabled(module.app()).store(value != OverlayStyle::None);
  update_overlay_position(module);
}

void change_paste_method_setting(ShortcutModule& module, std::string_view method) {
  const auto value = value_or_fallback(method,
                                       {PasteMethod::CtrlV, PasteMethod::Direct, PasteMethod::None,
                                        PasteMethod::ShiftInsert, PasteMethod::CtrlShiftV, PasteMethod::ExternalScript},
                                       PasteMethod::CtrlV, "paste method");
  store(module, [&](AppSettings& s) { s.paste_method = value; });
}

void change_typing_tool_setting(ShortcutModule& module, std::string_view tool) {
  const auto value = value_or_fallback(tool,
                                       {TypingTool::Auto, TypingTool::Wtype, TypingTool::Kwtype, TypingTool::Dotool,
                                        TypingTool::Ydotool, TypingTool::Xdotool},
                                       TypingTool::Auto, "typing tool");
  store(module, [&](AppSettings& s) { s.typing_tool = value; });
}

void change_clipboard_handling_setting(ShortcutModule& module, std::string_view handling) {
  const auto value = value_or_fallback(handling, {ClipboardHandling::DontModify, ClipboardHandling::CopyToClipboard},
                                       ClipboardHandling::DontModify, "clipboard handling");
  store(module, [&](AppSettings& s) { s.clipboard_handling = value; });
}

void change_auto_submit_key_setting(ShortcutModule& module, std::string_view key) {
  const auto value = value_or_fallback(key, {AutoSubmitKey::Enter, AutoSubmitKey::CtrlEnter, AutoSubmitKey::CmdEnter},
                                       AutoSubmitKey::Enter, "auto submit key");
  store(module, [&](AppSettings& s) { s.auto_submit_key = value; });
}

Status change_post_process_base_url_setting(ShortcutModule& module, std::string_view provider_id,
                                            std::string_view base_url) {
  const auto& providers = get_settings(module.app()).post_process_providers;
  auto it = std::find_if(providers.begin(), providers.end(), [&](const auto& p) { return p.id == provider_id; });
  if (it == providers.end()) return make_error("Provider '{}' not found", provider_id);
  // Only the user's own provider may point elsewhere.
  if (it->id != "custom") return make_error("Provider '{}' does not allow editing the base URL", provider_id);
  store(module, [&](AppSettings& s) {
    for (auto& provider : s.post_process_providers) {
      if (provider.id == "custom") {
        provider.base_url = std::string(base_url);
        return;
      }
    }
  });
  return {};
}

void update_overlay_position(ShortcutModule& module) {
  auto& windows = *module.app().platform().windows;
  if (!windows.has_window(kOverlayLabel)) return;
  double width = kOverlayFallbackWidth;
  double height = kOverlayFallbackHeight;
  auto size = windows.window_size(kOverlayLabel);
  auto scale = windows.window_scale_factor(kOverlayLabel);
  if (size.ok() && scale.ok() && *scale > 0) {
    width = size->width / *scale;
    height = size->height / *scale;
  }
  if (auto position = compute_overlay_position(module, width, height)) {
    (void)windows.set_window_position(kOverlayLabel, *position);
  }
}

}  // namespace murmex::shortcuts
