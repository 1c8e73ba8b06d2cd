// The binding commands of the settings page as plain typed functions: change,
// reset, clear, suspend and resume one binding, switch the keyboard
// implementation, and the first initialisation of the shortcuts. Each goes
// through whichever keyboard implementation the settings name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "settings/bindings.h"
#include "settings/enums.h"

namespace murmex::shortcuts {

class ShortcutModule;

struct BindingResponse {
  bool success = false;
  std::optional<settings::ShortcutBinding> binding;
  std::optional<std::string> error;
  bool operator==(const BindingResponse&) const = default;
};

struct ImplementationChangeResult {
  bool success = true;
  std::vector<std::string> reset_bindings;
  bool operator==(const ImplementationChangeResult&) const = default;
};

// "BriskoKeys" or "Global Shortcuts", for log lines.
std::string_view implementation_display_name(settings::KeyboardImplementation implementation);

Status validate_binding_for_implementation(std::string_view key, settings::KeyboardImplementation implementation);

// Through the implementation the settings name now.
Status register_binding(ShortcutModule& module, const settings::ShortcutBinding& binding);
Status unregister_binding(ShortcutModule& module, const settings::ShortcutBinding& binding);
Status unregister_key_hook_binding(ShortcutModule& module, std::string_view binding_id);

// The commands. An Error is the command's rejection text.
Result<BindingResponse> change_binding(ShortcutModule& module, std::string_view id, std::string_view key);
Result<BindingResponse> reset_binding(ShortcutModule& module, std::string_view id);
Result<BindingResponse> clear_binding(ShortcutModule& module, std::string_view id);
Status suspend_binding(ShortcutModule& module, std::string_view id);
Status resume_binding(ShortcutModule& module, std::string_view id);
Result<ImplementationChangeResult> change_keyboard_implementation_setting(ShortcutModule& module,
                                                                          std::string_view implementation);
void initialize_shortcuts(ShortcutModule& module);

}  // namespace murmex::shortcuts
