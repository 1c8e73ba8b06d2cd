#include "shortcuts/binding_commands.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/unicode.h"
#include "platform/events.h"
#include "settings/settings_events.h"
#include "settings/settings_service.h"
#include "shortcuts/key_hook_shortcuts.h"
#include "shortcuts/hotkeys/hotkey.h"
#include "shortcuts/shell_shortcuts.h"
#include "shortcuts/shortcut_module.h"

namespace murmex::shortcuts {
namespace {

using settings::KeyboardImplementation;
using settings::ShortcutBinding;

constexpr const char* kBindingCommandsLogTarget = "murmex_app_lib::shortcut";
constexpr const char* kCommandsTarget = "murmex_app_lib::commands";

bool blank(std::string_view key) { return unicode::trim(key).empty(); }

std::optional<ShortcutBinding> default_binding(std::string_view id) {
  for (auto& binding : settings::default_bindings()) {
    if (binding.id == id) return binding;
  }
  return std::nullopt;
}

Status register_with(ShortcutModule& module, KeyboardImplementation implementation, const ShortcutBinding& binding) {
  if (implementation == KeyboardImplementation::BriskoKeys) {
    auto state = module.key_hook();
    if (!state) return Error{kKeyHookNotStarted};
    return state->register_binding(binding);
  }
  return register_global_shortcut(module, binding);
}

Status unregister_with(ShortcutModule& module, KeyboardImplementation implementation, const ShortcutBinding& binding) {
  if (implementation == KeyboardImplementation::BriskoKeys) return unregister_key_hook_binding(module, binding.id);
  return unregister_global_shortcut(module, binding);
}

Status store_binding(ShortcutModule& module, const ShortcutBinding& binding) {
  auto stored =
      settings::save_settings(module.app(), [&](settings::AppSettings& s) { s.bindings[binding.id] = binding; });
  if (!stored) return stored;
  refresh_bound_hotkeys(module.app(), module.bound_hotkeys());
  return {};
}

// A key the settings file refused is taken out of service again and the one
// before it put back, so the hotkeys that work are always the stored ones.
BindingResponse not_stored(ShortcutModule& module, KeyboardImplementation implementation,
                           const ShortcutBinding& refused, const ShortcutBinding& old, const std::string& why) {
  if (!blank(refused.current_binding)) {
    if (auto gone = unregister_with(module, implementation, refused); !gone.ok()) {
      LOG_ERROR(kBindingCommandsLogTarget, "could not take back '{}': {}", refused.current_binding, gone.error());
    }
  }
  if (!blank(old.current_binding)) {
    if (auto back = register_with(module, implementation, old); !back.ok()) {
      LOG_ERROR(kBindingCommandsLogTarget, "could not restore '{}': {}", old.current_binding, back.error());
    }
  }
  LOG_ERROR(kBindingCommandsLogTarget, "Shortcut '{}' not stored: {}", refused.id, why);
  return BindingResponse{false, std::nullopt, why};
}

Result<BindingResponse> apply_binding_change(ShortcutModule& module, std::string_view id, std::string_view key) {
  if (blank(key)) return Error{"Binding cannot be empty"};
  const auto stored = settings::get_settings(module.app());
  const auto implementation = stored.keyboard_implementation;
  ShortcutBinding binding;
  if (auto it = stored.bindings.find(std::string(id)); it != stored.bindings.end()) {
    binding = it->second;
  } else if (auto fallback = default_binding(id)) {
    LOG_WARN(kBindingCommandsLogTarget, "Binding '{}' not found in settings, creating from defaults", id);
    binding = *fallback;
  } else {
    auto message = fmt::format("Binding with id '{}' not found in defaults", id);
    LOG_WARN(kBindingCommandsLogTarget, "change_binding error: {}", message);
    return BindingResponse{false, std::nullopt, std::move(message)};
  }

  if (id == "cancel" && stored.bindings.count("cancel") > 0) {
    // Live only during a dictation: stored, never registered here.
    binding.current_binding = std::string(key);
    auto written =
        settings::save_settings(module.app(), [&](settings::AppSettings& s) { s.bindings["cancel"] = binding; });
    if (!written) return BindingResponse{false, std::nullopt, written.error()};
    return BindingResponse{true, binding, std::nullopt};
  }

  // Checked before the old key goes, so a refused key leaves the old one working.
  if (auto valid = validate_binding_for_implementation(key, implementation); !valid.ok()) {
    LOG_WARN(kBindingCommandsLogTarget, "change_binding validation error: {}", valid.error());
    return Error{valid.error()};
  }
  const ShortcutBinding old = binding;
  if (!blank(old.current_binding)) {
    if (auto gone = unregister_with(module, implementation, old); !gone.ok()) {
      LOG_ERROR(kBindingCommandsLogTarget, "change_binding error: {}", fmt::format("Failed to unregister shortcut: {}", gone.error()));
    }
  }
  binding.current_binding = std::string(key);
  if (auto registered = register_with(module, implementation, binding); !registered.ok()) {
    auto message = fmt::format("Failed to register shortcut: {}", registered.error());
    LOG_ERROR(kBindingCommandsLogTarget, "change_binding error: {}", message);
    // Put the old key back in service rather than leave the action with none.
    if (!blank(old.current_binding)) {
      if (auto back = register_with(module, implementation, old); !back.ok()) {
        LOG_ERROR(kBindingCommandsLogTarget, "change_binding error: could not restore '{}': {}", old.current_binding, back.error());
      }
    }
    return BindingResponse{false, std::nullopt, std::move(message)};
  }
  if (auto written = store_binding(module, binding); !written)
    return not_stored(module, implementation, binding, old, written.error());
  return BindingResponse{true, binding, std::nullopt};
}

BindingResponse unbind_binding(ShortcutModule& module, ShortcutBinding binding) {
  const ShortcutBinding old = binding;
  if (!blank(binding.current_binding)) {
    if (auto gone = unregister_binding(module, binding); !gone.ok()) {
      LOG_WARN(kBindingCommandsLogTarget, "unbind: failed to unregister '{}': {}", binding.id, gone.error());
    }
  }
  binding.current_binding.clear();
  if (auto stored = store_binding(module, binding); !stored) {
    return not_stored(module, settings::get_settings(module.app()).keyboard_implementation, binding, old,
                      stored.error());
  }
  return BindingResponse{true, binding, std::nullopt};
}

Status suspend_or_resume(ShortcutModule& module, std::string_view id, bool resume) {
  const auto bindings = settings::lookup_binding_settings(module.app());
  auto it = bindings.find(std::string(id));
  if (it == bindings.end() || blank(it->second.current_binding)) return {};
  auto status = resume ? register_binding(module, it->second) : unregister_binding(module, it->second);
  if (!status.ok()) {
    LOG_ERROR(kBindingCommandsLogTarget, "{} error for id '{}': {}", resume ? "resume_binding" : "suspend_binding", id, status.error());
  }
  return status;
}

void emit_implementation_changed(ShortcutModule& module, std::string_view value,
                                 const std::vector<std::string>& reset) {
  (void)platform::emit(*module.app().platform().events,
                       settings::SettingsChangedEvent{"keyboard_implementation", std::string(value), reset});
}

Status store_implementation(ShortcutModule& module, KeyboardImplementation implementation) {
  return settings::save_settings(module.app(),
                                 [&](settings::AppSettings& s) { s.keyboard_implementation = implementation; });
}

}  // namespace

std::string_view implementation_display_name(KeyboardImplementation implementation) {
  return implementation == KeyboardImplementation::BriskoKeys ? "BriskoKeys" : "Global Shortcuts";
}

Status validate_binding_for_implementation(std::string_view key, KeyboardImplementation implementation) {
  if (implementation == KeyboardImplementation::Shell) return validate_global_shortcut(key);
  if (blank(key)) return Error{"Shortcut cannot be empty"};
  if (auto parsed = hotkeys::parse_hotkey(key); !parsed.ok()) {
    return make_error("Invalid shortcut for BriskoKeys: {}", parsed.error().display());
  }
  return {};
}

Status register_binding(ShortcutModule& module, const ShortcutBinding& binding) {
  return register_with(module, settings::get_settings(module.app()).keyboard_implementation, binding);
}

Status unregister_binding(ShortcutModule& module, const ShortcutBinding& binding) {
  return unregister_with(module, settings::get_settings(module.app()).keyboard_implementation, binding);
}

Status unregister_key_hook_binding(ShortcutModule& module, std::string_view binding_id) {
  auto state = module.key_hook();
  if (!state) return Error{kKeyHookNotStarted};
  return state->unregister_binding(binding_id);
}

Result<BindingResponse> change_binding(ShortcutModule& module, std::string_view id, std::string_view key) {
  return apply_binding_change(module, id, key);
}

Result<BindingResponse> reset_binding(ShortcutModule& module, std::string_view id) {
  auto stored = settings::get_stored_binding(module.app(), id);
  if (!stored.ok()) return make_error("Binding with id '{}' not found", id);
  if (!blank(stored->default_binding)) return apply_binding_change(module, id, stored->default_binding);
  return unbind_binding(module, *stored);
}

Result<BindingResponse> clear_binding(ShortcutModule& module, std::string_view id) {
  if (id == "transcribe") return Error{"The transcribe shortcut can't be removed"};
  auto stored = settings::get_stored_binding(module.app(), id);
  if (!stored.ok()) return make_error("Binding with id '{}' not found", id);
  return unbind_binding(module, *stored);
}

Status suspend_binding(ShortcutModule& module, std::string_view id) { return suspend_or_resume(module, id, false); }

Status resume_binding(ShortcutModule& module, std::string_view id) { return suspend_or_resume(module, id, true); }

Result<ImplementationChangeResult> change_keyboard_implementation_setting(ShortcutModule& module,
                                                                          std::string_view implementation) {
  const AppHandle& app = module.app();
  const auto current = settings::get_settings(app).keyboard_implementation;
  KeyboardImplementation wanted = KeyboardImplementation::Shell;
  if (implementation == settings::to_name(KeyboardImplementation::BriskoKeys)) {
    wanted = KeyboardImplementation::BriskoKeys;
  } else if (implementation != settings::to_name(KeyboardImplementation::Shell)) {
    LOG_WARN(kBindingCommandsLogTarget, "Invalid keyboard implementation '{}', using {}", implementation,
             implementation_display_name(KeyboardImplementation::Shell));
  }
  if (wanted == current) return ImplementationChangeResult{};
  LOG_INFO(kBindingCommandsLogTarget, "Switching keyboard implementation from {} to {}", implementation_display_name(current),
           implementation_display_name(wanted));

  // Stored before the old hotkeys go: a switch the file refused leaves them working.
  if (auto stored = store_implementation(module, wanted); !stored) {
    LOG_ERROR(kBindingCommandsLogTarget, "Keyboard implementation not switched: {}", stored.error());
    return std::move(stored).take_error();
  }
  for (const auto& [id, binding] : settings::lookup_binding_settings(app)) {
    if (id == "cancel" || blank(binding.current_binding)) continue;
    if (auto gone = unregister_with(module, current, binding); !gone.ok()) {
      LOG_WARN(kBindingCommandsLogTarget, "Failed to unregister shortcut '{}' during switch: {}", id, gone.error());
    }
  }

  // The first switch in a run only starts the hook here; the bindings are
  // checked and registered below as on every later switch, so a key the hook
  // cannot take is reset and reported instead of staying stored but dead.
  if (wanted == KeyboardImplementation::BriskoKeys && !module.key_hook()) {
    if (auto started = start_key_hook_shortcuts(module); !started.ok()) {
      LOG_ERROR(kBindingCommandsLogTarget, "Failed to initialize BriskoKeys: {}", started.error());
      auto back = store_implementation(module, KeyboardImplementation::Shell);
      init_shell_shortcuts(module);
      if (!back) {
        return make_error("Failed to initialize BriskoKeys: {}. Global shortcuts were restored, but the settings still "
                          "name BriskoKeys: {}",
                          started.error(), back.error());
      }
      return make_error("Failed to initialize BriskoKeys: {}. Global shortcuts were restored.", started.error());
    }
  }

  ImplementationChangeResult result;
  auto fresh = settings::get_settings(app);
  for (const auto& fallback : settings::default_bindings()) {
    if (skipped_in_bulk_registration(fallback.id, fresh.selection_review_enabled)) continue;
    auto it = fresh.bindings.find(fallback.id);
    ShortcutBinding binding = it != fresh.bindings.end() ? it->second : fallback;
    if (blank(binding.current_binding)) continue;
    if (auto valid = validate_binding_for_implementation(binding.current_binding, wanted); !valid.ok()) {
      LOG_INFO(kBindingCommandsLogTarget, "Shortcut '{}' ({}) is invalid for {}: {}. Resetting to default.", binding.id,
               binding.current_binding, implementation_display_name(wanted), valid.error());
      binding.current_binding = fallback.current_binding;
      fresh.bindings[binding.id] = binding;
      result.reset_bindings.push_back(binding.id);
    }
    if (auto registered = register_with(module, wanted, binding); !registered.ok()) {
      LOG_ERROR(kBindingCommandsLogTarget, "Failed to register shortcut '{}' for {}: {}", binding.id,
                implementation_display_name(wanted), registered.error());
    }
  }
  Status reset_stored;
  if (!result.reset_bindings.empty()) {
    reset_stored = settings::save_settings(app, [&](settings::AppSettings& s) {
      for (const auto& id : result.reset_bindings) s.bindings[id] = fresh.bindings[id];
    });
  }
  refresh_bound_hotkeys(app, module.bound_hotkeys());
  emit_implementation_changed(module, implementation, result.reset_bindings);
  LOG_INFO(kBindingCommandsLogTarget, "Keyboard implementation switched to {}", implementation_display_name(wanted));
  // The switch itself is stored; the shortcuts put back to their defaults
  // work now, but the file still holds the old ones, which the next start
  // puts back again.
  if (!reset_stored) {
    return make_error("Keyboard implementation switched to {}, but the shortcuts reset to their defaults could not "
                      "be stored: {}",
                      implementation_display_name(wanted), reset_stored.error());
  }
  return result;
}

void initialize_shortcuts(ShortcutModule& module) {
  if (!module.mark_shortcuts_initialized()) {
    LOG_DEBUG(kCommandsTarget, "Shortcuts already initialized");
    return;
  }
  const AppHandle& app = module.app();
  const auto stored = settings::load_or_create_app_settings(app);
  if (stored.keyboard_implementation == KeyboardImplementation::BriskoKeys) {
    if (auto started = initialize_key_hook_shortcuts(module); !started.ok()) {
      LOG_ERROR(kBindingCommandsLogTarget, "Failed to initialize brisko-keys shortcuts: {}", started.error());
      LOG_WARN(kBindingCommandsLogTarget, "Falling back to global shortcuts and saving that choice to the settings");
      if (auto stored = store_implementation(module, KeyboardImplementation::Shell); !stored) {
        LOG_ERROR(kBindingCommandsLogTarget, "Could not save the fallback to global shortcuts: {}", stored.error());
      }
      init_shell_shortcuts(module);
    }
  } else {
    init_shell_shortcuts(module);
  }
  refresh_bound_hotkeys(app, module.bound_hotkeys());
  LOG_INFO(kCommandsTarget, "Shortcuts initialized successfully");
}

}  // namespace murmex::shortcuts
