#include "commands/shortcut_commands.h"

#include "commands/command_groups.h"
#include "commands/settings_types.h"
#include "common/log.h"
#include "settings/settings_service.h"
#include "shortcuts/key_hook_shortcuts.h"

namespace murmex::shortcuts {
namespace {

constexpr json::FieldSpec kBindingResponseFields[] = {
    json::field<&BindingResponse::success>("success"),
    json::field<&BindingResponse::binding>("binding"),
    json::field<&BindingResponse::error>("error"),
};
constexpr json::RecordSpec kBindingResponse{"BindingResponse", kBindingResponseFields};

constexpr json::FieldSpec kImplementationChangeResultFields[] = {
    json::field<&ImplementationChangeResult::success>("success"),
    json::field<&ImplementationChangeResult::reset_bindings>(
        "reset_bindings", {}, "List of binding IDs that were reset to defaults due to incompatibility"),
};
constexpr json::RecordSpec kImplementationChangeResult{.name = "ImplementationChangeResult",
                                                       .fields = kImplementationChangeResultFields,
                                                       .doc = "Result of changing keyboard implementation"};

}  // namespace

const json::RecordSpec& json_fields(const BindingResponse*) { return kBindingResponse; }
const json::RecordSpec& json_fields(const ImplementationChangeResult*) { return kImplementationChangeResult; }

}  // namespace murmex::shortcuts

namespace murmex::commands {

std::shared_ptr<shortcuts::ShortcutModule> manage_shortcut_module(const AppHandle& app,
                                                                  std::shared_ptr<shortcuts::DictationPort> dictation,
                                                                  shortcuts::ActionTable actions) {
  // A module starts a worker thread: none is made when one is registered already.
  if (auto existing = app.state().get<shortcuts::ShortcutModule>()) return existing;
  app.state().manage(shortcuts::ShortcutModule::create(app, std::move(dictation), std::move(actions)));
  return app.state().get<shortcuts::ShortcutModule>();
}

namespace {

using bridge::Async;
using bridge::CallingWindow;
using bridge::command;
using bridge::State;
using bridge::Sync;
using shortcuts::ShortcutModule;

// ---- binding editor

Result<shortcuts::BindingResponse> change_binding(State<ShortcutModule> module, std::string id, std::string binding) {
  return shortcuts::change_binding(*module, id, binding);
}

Result<shortcuts::BindingResponse> reset_binding(State<ShortcutModule> module, std::string id) {
  return shortcuts::reset_binding(*module, id);
}

Result<shortcuts::BindingResponse> clear_binding(State<ShortcutModule> module, std::string id) {
  return shortcuts::clear_binding(*module, id);
}

Status suspend_binding(State<ShortcutModule> module, std::string id) { return shortcuts::suspend_binding(*module, id); }

Status resume_binding(State<ShortcutModule> module, std::string id) { return shortcuts::resume_binding(*module, id); }

Result<shortcuts::ImplementationChangeResult> change_keyboard_implementation_setting(State<ShortcutModule> module,
                                                                                     std::string implementation) {
  return shortcuts::change_keyboard_implementation_setting(*module, implementation);
}

Status start_brisko_keys_recording(const CallingWindow& window, State<ShortcutModule> module, std::string binding_id) {
  // Key events go back only to the window that asked.
  return shortcuts::start_key_recording(*module, binding_id, window.window);
}

Status stop_brisko_keys_recording(State<ShortcutModule> module) { return shortcuts::stop_key_recording(*module); }

Status initialize_shortcuts(State<ShortcutModule> module) {
  shortcuts::initialize_shortcuts(*module);
  return {};
}

// The reply is the provider's model names, as the pages' client types it;
// this edition has no external post-processing, so every provider is refused.
Result<std::vector<std::string>> fetch_post_process_models(std::string) {
  return Error{settings::kNoExternalPostProcessing};
}

// ---- log level

Status set_log_level(const AppHandle& app, settings::LogLevel level) {
  auto stored = settings::save_settings(app, [&](settings::AppSettings& s) { s.log_level = level; });
  if (!stored) return stored;
  log::set_file_log_level(settings::to_log_level(level));
  return {};
}

const bridge::CommandRow kShortcutRows[] = {
    command<"change_binding", Sync, &change_binding, "module", "id", "binding">(
        "Gives the binding `id` the hotkey text `binding`."),
    command<"reset_binding", Sync, &reset_binding, "module", "id">("Puts the binding `id` back to its default hotkey."),
    command<"clear_binding", Sync, &clear_binding, "module", "id">(
        "Removes the hotkey of the binding `id` and leaves its action unbound; meant for optional actions such as "
        "clearing the remaining fields."),
    command<"fetch_post_process_models", Async, &fetch_post_process_models, "provider_id">(
        "The models a post-processing provider offers; refused in this edition, which has no external "
        "post-processing."),
    command<"suspend_binding", Sync, &suspend_binding, "module", "id">(
        "Unregisters the hotkey of binding `id` while the user edits it, so the action does not fire while keys are "
        "recorded."),
    command<"resume_binding", Sync, &resume_binding, "module", "id">(
        "Registers the hotkey of binding `id` again after the user has finished editing."),
    command<"change_keyboard_implementation_setting", Sync, &change_keyboard_implementation_setting, "module",
            "implementation">(
        "Switches the hotkey implementation at run time, resetting the bindings the new one cannot handle, saves "
        "`keyboard_implementation` and announces it with \"settings-changed\"."),
    command<"start_brisko_keys_recording", Sync, &start_brisko_keys_recording, "module", "binding_id">(
        "Starts key recording of the Brisko hotkey implementation for binding `bindingId`: the keys the user "
        "presses are reported to the calling page."),
    command<"stop_brisko_keys_recording", Sync, &stop_brisko_keys_recording, "module">("Ends key recording."),
    command<"set_log_level", Sync, &set_log_level, "level">(
        "Sets the level of the log file at once and saves `log_level`: a level name or a number from 1 (trace) to "
        "5 (error)."),
    command<"initialize_shortcuts", Sync, &initialize_shortcuts, "module">(
        "Starts the configured hotkey implementation and registers the bindings; later calls change nothing."),
};

}  // namespace

std::span<const bridge::CommandRow> shortcut_rows() { return kShortcutRows; }

}  // namespace murmex::commands
