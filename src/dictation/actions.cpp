#include "dictation/actions.h"

#include <algorithm>
#include <map>

#include "brand/brand.h"
#include "common/log.h"
#include "common/thread.h"
#include "dictation/coordinator.h"
#include "dictation/field_actions.h"
#include "dictation/transcribe_action.h"
#include "settings/settings_service.h"

namespace murmex::dictation {
namespace {

class CancelAction final : public shortcuts::ShortcutAction {
 public:
  explicit CancelAction(std::shared_ptr<const DictationServices> services) : services_(std::move(services)) {}
  void start(const AppHandle&, std::string_view, std::string_view) override { cancel_current_operation(*services_); }
  void stop(const AppHandle&, std::string_view, std::string_view) override {}

 private:
  std::shared_ptr<const DictationServices> services_;
};

// Only writes log lines, for checking that a hotkey arrives.
class TestAction final : public shortcuts::ShortcutAction {
 public:
  void start(const AppHandle&, std::string_view id, std::string_view hotkey) override {
    LOG_INFO(kActionsLogTarget, "Shortcut ID '{}': Started - {} (App: {})", id, hotkey, brand::brand().name);
  }
  void stop(const AppHandle&, std::string_view id, std::string_view hotkey) override {
    LOG_INFO(kActionsLogTarget, "Shortcut ID '{}': Stopped - {} (App: {})", id, hotkey, brand::brand().name);
  }
};

// A failure inside an action must not reach the keyboard implementation's
// thread, or every later hotkey would go unheard.
class ContainedAction final : public shortcuts::ShortcutAction {
 public:
  explicit ContainedAction(std::shared_ptr<shortcuts::ShortcutAction> inner) : inner_(std::move(inner)) {}
  void start(const AppHandle& app, std::string_view id, std::string_view hotkey) override {
    try {
      inner_->start(app, id, hotkey);
    } catch (...) {
      LOG_ERROR(kActionsLogTarget, "Action '{}' failed on press: {}", id, describe_current_exception());
    }
  }
  void stop(const AppHandle& app, std::string_view id, std::string_view hotkey) override {
    try {
      inner_->stop(app, id, hotkey);
    } catch (...) {
      LOG_ERROR(kActionsLogTarget, "Action '{}' failed on release: {}", id, describe_current_exception());
    }
  }

 private:
  std::shared_ptr<shortcuts::ShortcutAction> inner_;
};

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

}  // namespace

void cancel_current_operation(const DictationServices& services) {
  LOG_INFO(kUtilsLogTarget, "Initiating operation cancellation...");
  services.cancel_hotkey->unregister_cancel_shortcut();
  const bool recording_was_active = services.recording->recording_in_progress();
  // Moves the stop generation on before anything else, so a stop task in its
  // tail or its transcription delivers nothing.
  services.recording->cancel_recording();
  services.transcription->cancel_stream_worker();
  services.shell->update_tray_icon(TrayIconState::Idle);
  services.shell->hide_recording_overlay();
  services.transcription->maybe_unload_immediately("cancellation");
  if (auto coordinator = services.coordinator->get()) coordinator->send_cancel(recording_was_active);
  LOG_INFO(kUtilsLogTarget, "Operation cancellation completed - returned to idle state");
}

void handle_second_instance(const AppHandle&, const DictationServices& services, const std::vector<std::string>& args,
                            const std::filesystem::path&) {
  if (args.size() == 2) services.shell->offer_deep_link(args[1]);
  const auto toggle = [&](const char* binding_id) {
    if (auto coordinator = services.coordinator->get()) {
      coordinator->coordinator_send_input(binding_id, "CLI", true, false);
    } else {
      LOG_WARN(kSignalLogTarget, "TranscriptionCoordinator not initialized");
    }
  };
  if (has_flag(args, "--toggle-transcription")) {
    toggle("transcribe");
  } else if (has_flag(args, "--toggle-post-process")) {
    toggle("transcribe_with_post_process");
  } else if (has_flag(args, "--cancel")) {
    cancel_current_operation(services);
  } else {
    services.shell->show_main_window();
  }
}

shortcuts::ActionTable dictation_action_table(std::shared_ptr<const DictationServices> services,
                                              std::shared_ptr<const SelectionServices> selection,
                                              std::shared_ptr<delivery::FieldInjector> injector) {
  using Kind = text::FieldJumpDirection::Kind;
  std::map<std::string, std::shared_ptr<shortcuts::ShortcutAction>, std::less<>> rows;
  rows.emplace("transcribe", std::make_shared<TranscribeAction>(services, false));
  rows.emplace("transcribe_with_post_process", std::make_shared<TranscribeAction>(services, true));
  rows.emplace("cancel", std::make_shared<ContainedAction>(std::make_shared<CancelAction>(services)));
  rows.emplace("test", std::make_shared<ContainedAction>(std::make_shared<TestAction>()));
  const FieldRowServices field_rows{injector, services ? services->delivery : nullptr};
  rows.emplace("next_field", std::make_shared<ContainedAction>(field_jump_action(Kind::Next, field_rows)));
  rows.emplace("previous_field", std::make_shared<ContainedAction>(field_jump_action(Kind::Previous, field_rows)));
  rows.emplace("clear_fields", std::make_shared<ContainedAction>(clear_fields_action(field_rows)));
  if (selection) {
    rows.emplace("review_selection", std::make_shared<ContainedAction>(review_selection_action(selection)));
    rows.emplace("cleanup_selection", std::make_shared<ContainedAction>(cleanup_selection_action(selection)));
  }
  return shortcuts::ActionTable(std::move(rows));
}

}  // namespace murmex::dictation
