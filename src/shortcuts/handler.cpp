#include "shortcuts/handler.h"

#include "common/log.h"
#include "settings/settings_service.h"

namespace murmex::shortcuts {
namespace {
constexpr const char* kHandlerLogTarget = "murmex_app_lib::shortcut::handler";
}  // namespace

const std::vector<std::string>& action_binding_ids() {
  static const std::vector<std::string> ids = {
      "transcribe",        "transcribe_with_post_process", "cancel",         "test", "cleanup_selection",
      "review_selection",  "next_field",                   "previous_field", "clear_fields",
  };
  return ids;
}

ActionTable::ActionTable(std::map<std::string, std::shared_ptr<ShortcutAction>, std::less<>> rows) {
  for (const auto& id : action_binding_ids()) {
    if (auto it = rows.find(id); it != rows.end() && it->second) rows_.emplace(id, std::move(it->second));
  }
}

std::shared_ptr<ShortcutAction> ActionTable::find(std::string_view binding_id) const {
  auto it = rows_.find(binding_id);
  return it == rows_.end() ? nullptr : it->second;
}

void route_shortcut_event(const AppHandle& app, DictationPort* dictation, const ActionTable& actions,
                          std::string_view binding_id, std::string_view hotkey, bool is_pressed) {
  // Read afresh on every event, so a change of push-to-talk applies to the
  // very next press or release.
  const auto settings = settings::get_settings(app);
  if (binding_id == "transcribe" || binding_id == "transcribe_with_post_process") {
    if (!dictation || !dictation->coordinator_send_input(binding_id, hotkey, is_pressed, settings.push_to_talk)) {
      LOG_WARN(kHandlerLogTarget, "TranscriptionCoordinator is not initialized");
    }
    return;
  }
  auto action = actions.find(binding_id);
  if (!action) {
    LOG_WARN(kHandlerLogTarget, "No action defined in ACTION_MAP for shortcut ID '{}'. Shortcut: '{}', Pressed: {}", binding_id,
             hotkey, is_pressed);
    return;
  }
  if (binding_id == "cancel") {
    // Cancel only means something while there is a recording to end.
    if (is_pressed && dictation && dictation->recording_in_progress()) action->start(app, binding_id, hotkey);
    return;
  }
  if (is_pressed) {
    action->start(app, binding_id, hotkey);
  } else {
    action->stop(app, binding_id, hotkey);
  }
}

}  // namespace murmex::shortcuts
