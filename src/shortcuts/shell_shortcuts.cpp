#include "shortcuts/shell_shortcuts.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/unicode.h"
#include "platform/global_shortcuts.h"
#include "settings/settings_service.h"
#include "shortcuts/shortcut_module.h"

namespace murmex::shortcuts {
namespace {

constexpr const char* kShellShortcutsLogTarget = "murmex_app_lib::shortcut::shell_impl";

bool is_check_modifier(std::string_view token) {
  for (std::string_view m : {"alt", "cmd", "win", "ctrl", "meta", "shift", "super", "option", "control", "command",
                             "windows"}) {
    if (token == m) return true;
  }
  return false;
}

// "f" and a number 1..24: an optional "+", then decimal digits only.
bool is_function_key(std::string_view token) {
  if (token.size() < 2 || token[0] != 'f') return false;
  std::string_view digits = token.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 24) return false;
  }
  return value >= 1;
}

}  // namespace

bool skipped_in_bulk_registration(std::string_view binding_id, bool selection_review_enabled) {
  if (binding_id == "cancel" || binding_id == "transcribe_with_post_process") return true;
  return binding_id == "review_selection" && !selection_review_enabled;
}

Status validate_global_shortcut(std::string_view key) {
  if (unicode::trim(key).empty()) return Error{"Shortcut cannot be empty"};
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = key.find('+', start);
    tokens.push_back(unicode::to_lower(
        unicode::trim(key.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start))));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  bool any_modifier = false;
  bool all_modifiers = true;
  for (const auto& token : tokens) {
    if (token == "fn" || token == "function") {
      return Error{"The 'fn' key is not supported by global shortcuts; use the BriskoKeys keyboard implementation for it"};
    }
    const bool modifier = is_check_modifier(token);
    any_modifier = any_modifier || modifier;
    all_modifiers = all_modifiers && modifier;
  }
  if (all_modifiers) return Error{kShortcutNeedsMainKey};
  if (any_modifier) return {};
  if (tokens.size() == 1 && (tokens[0] == "esc" || tokens[0] == "escape" || is_function_key(tokens[0]))) return {};
  return Error{kShortcutNeedsModifier};
}

Status register_global_shortcut(ShortcutModule& module, settings::ShortcutBinding binding) {
  const std::string& key = binding.current_binding;
  if (auto valid = validate_global_shortcut(key); !valid.ok()) {
    LOG_WARN(kShellShortcutsLogTarget, "Shortcut validation failed for '{}': {}", key, valid.error());
    return valid;
  }
  auto& service = *module.app().platform().global_shortcuts;
  auto hotkey = platform::parse_shell_hotkey(key);
  if (!hotkey.ok()) {
    auto message = fmt::format("Failed to parse shortcut '{}': {}", key, hotkey.error());
    LOG_ERROR(kShellShortcutsLogTarget, "{}", message);
    return Error{std::move(message)};
  }
  if (service.is_registered(*hotkey)) {
    auto message = fmt::format("Shortcut '{}' is already in use", key);
    LOG_WARN(kShellShortcutsLogTarget, "{}", message);
    return Error{std::move(message)};
  }
  std::weak_ptr<ShortcutModule> weak = module.weak_from_this();
  auto callback = [weak, id = binding.id, own = *hotkey](const platform::ShellHotkey& event,
                                                         platform::ShortcutState state) {
    if (!(event == own)) return;
    auto strong = weak.lock();
    if (!strong) return;
    const std::string text = platform::render_shell_hotkey(event);
    const bool pressed = state == platform::ShortcutState::Pressed;
    strong->note_shell_transition(own, id, text, pressed);
    strong->handle_shortcut_event(id, text, pressed);
  };
  if (auto registered = service.register_hotkey(*hotkey, std::move(callback)); !registered.ok()) {
    auto message = fmt::format("Couldn't register shortcut '{}': {}", key, registered.error());
    LOG_ERROR(kShellShortcutsLogTarget, "{}", message);
    return Error{std::move(message)};
  }
  return {};
}

Status unregister_global_shortcut(ShortcutModule& module, settings::ShortcutBinding binding) {
  const std::string& key = binding.current_binding;
  auto hotkey = platform::parse_shell_hotkey(key);
  if (!hotkey.ok()) {
    auto message = fmt::format("Failed to parse shortcut '{}' for unregistration: {}", key, hotkey.error());
    LOG_ERROR(kShellShortcutsLogTarget, "{}", message);
    return Error{std::move(message)};
  }
  if (auto gone = module.app().platform().global_shortcuts->unregister_hotkey(*hotkey); !gone.ok()) {
    auto message = fmt::format("Failed to unregister shortcut '{}': {}", key, gone.error());
    LOG_ERROR(kShellShortcutsLogTarget, "{}", message);
    return Error{std::move(message)};
  }
  module.release_held_shell_hotkey(*hotkey);
  return {};
}

void init_shell_shortcuts(ShortcutModule& module) {
  const auto stored = settings::load_or_create_app_settings(module.app());
  for (const auto& fallback : settings::default_bindings()) {
    if (skipped_in_bulk_registration(fallback.id, stored.selection_review_enabled)) continue;
    auto it = stored.bindings.find(fallback.id);
    const settings::ShortcutBinding binding = it != stored.bindings.end() ? it->second : fallback;
    if (unicode::trim(binding.current_binding).empty()) continue;
    if (auto status = register_global_shortcut(module, binding); !status.ok()) {
      LOG_ERROR(kShellShortcutsLogTarget, "Failed to register shortcut {} during init: {}", binding.id, status.error());
    }
  }
}

}  // namespace murmex::shortcuts
