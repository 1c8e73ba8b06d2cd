#include "commands/shortcut_commands.h"

#include "commands/command_groups.h"
#include "commands/settings_types.h"
#include "common/log.h"
#include "settings/settings_service.h"
#include "shortcuts/brisko_keys.h"
#include "shortcuts/settings_commands.h"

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

constexpr json::FieldSpec kGpuDeviceOptionFields[] = {
    json::field<&GpuDeviceOption::id>("id"),
    json::field<&GpuDeviceOption::name>("name"),
    json::field<&GpuDeviceOption::total_vram_mb, json::USize>("total_vram_mb"),  // whole MiB
};
constexpr json::RecordSpec kGpuDeviceOption{"GpuDeviceOption", kGpuDeviceOptionFields};

constexpr json::FieldSpec kAvailableAcceleratorsFields[] = {
    json::field<&AvailableAccelerators::transcribe>("transcribe"),
    json::field<&AvailableAccelerators::ort>("ort"),
    json::field<&AvailableAccelerators::gpu_devices>("gpu_devices"),
};
constexpr json::RecordSpec kAvailableAccelerators{"AvailableAccelerators", kAvailableAcceleratorsFields};

}  // namespace

const json::RecordSpec& json_fields(const BindingResponse*) { return kBindingResponse; }
const json::RecordSpec& json_fields(const ImplementationChangeResult*) { return kImplementationChangeResult; }
const json::RecordSpec& json_fields(const GpuDeviceOption*) { return kGpuDeviceOption; }
const json::RecordSpec& json_fields(const AvailableAccelerators*) { return kAvailableAccelerators; }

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
  return shortcuts::start_brisko_keys_recording(*module, binding_id, window.window);
}

Status stop_brisko_keys_recording(State<ShortcutModule> module) {
  return shortcuts::stop_brisko_keys_recording(*module);
}

Status initialize_shortcuts(State<ShortcutModule> module) {
  shortcuts::initialize_shortcuts(*module);
  return {};
}

// ---- settings of the shortcut module (their rows declare an error reply,
// though an unknown text is stored as the fallback, never refused)

Status change_sound_theme_setting(State<ShortcutModule> module, std::string theme) {
  shortcuts::change_sound_theme_setting(*module, theme);
  return {};
}
Status change_overlay_position_setting(State<ShortcutModule> module, std::string position) {
  shortcuts::change_overlay_position_setting(*module, position);
  return {};
}
Status change_overlay_style_setting(State<ShortcutModule> module, std::string style) {
  shortcuts::change_overlay_style_setting(*module, style);
  return {};
}
Status change_paste_method_setting(State<ShortcutModule> module, std::string method) {
  shortcuts::change_paste_method_setting(*module, method);
  return {};
}
Status change_typing_tool_setting(State<ShortcutModule> module, std::string tool) {
  shortcuts::change_typing_tool_setting(*module, tool);
  return {};
}
Status change_clipboard_handling_setting(State<ShortcutModule> module, std::string handling) {
  shortcuts::change_clipboard_handling_setting(*module, handling);
  return {};
}
Status change_auto_submit_key_setting(State<ShortcutModule> module, std::string key) {
  shortcuts::change_auto_submit_key_setting(*module, key);
  return {};
}
Status change_post_process_base_url_setting(State<ShortcutModule> module, std::string provider_id,
                                            std::string base_url) {
  return shortcuts::change_post_process_base_url_setting(*module, provider_id, base_url);
}

// The reply is the provider's model names, as the pages' client types it;
// this edition refuses every provider, so only the refusal ever comes back.
Result<std::vector<std::string>> fetch_post_process_models(std::string provider_id) {
  Status refused = shortcuts::fetch_post_process_models(provider_id);
  if (refused) return std::vector<std::string>{};
  return std::move(refused).take_error();
}

// Runs as an asynchronous command, so the first enumeration waits on the
// blocking pool and no page call is held up by it.
shortcuts::AvailableAccelerators get_available_accelerators(State<GpuDevices> devices) {
  return shortcuts::get_available_accelerators(devices->cache, devices->enumerate);
}

// ---- log level

log::Level file_level_of(settings::LogLevel level) {
  switch (level) {
    case settings::LogLevel::Trace: return log::Level::Trace;
    case settings::LogLevel::Debug: return log::Level::Debug;
    case settings::LogLevel::Info: return log::Level::Info;
    case settings::LogLevel::Warn: return log::Level::Warn;
    case settings::LogLevel::Error: return log::Level::Error;
  }
  return log::Level::Info;
}

Status set_log_level(const AppHandle& app, settings::LogLevel level) {
  log::set_file_log_level(file_level_of(level));
  settings::update_settings(app, [&](settings::AppSettings& s) { s.log_level = level; });
  return {};
}

const bridge::CommandRow kRows[] = {
    command<"change_binding", Sync, &change_binding, "module", "id", "binding">(
        "Gives the binding `id` the hotkey text `binding`."),
    command<"reset_binding", Sync, &reset_binding, "module", "id">("Puts the binding `id` back to its default hotkey."),
    command<"clear_binding", Sync, &clear_binding, "module", "id">(
        "Removes the hotkey of the binding `id` and leaves its action unbound; meant for optional actions such as "
        "clearing the remaining fields."),
    command<"change_sound_theme_setting", Sync, &change_sound_theme_setting, "module", "theme">(
        "Saves `sound_theme` from \"marimba\", \"pop\" or \"custom\"; any other text is logged and stores marimba."),
    command<"change_overlay_position_setting", Sync, &change_overlay_position_setting, "module", "position">(
        "Saves `overlay_position` from \"top\" or \"bottom\" (\"none\" also stores bottom; any other text is logged "
        "and stores bottom), then re-places the recording overlay."),
    command<"change_overlay_style_setting", Sync, &change_overlay_style_setting, "module", "style">(
        "Saves `overlay_style` from \"none\", \"minimal\" or \"live\" (any other text is logged and stores minimal), "
        "then switches the overlay on or off and updates the recording overlay."),
    command<"change_paste_method_setting", Sync, &change_paste_method_setting, "module", "method">(
        "Saves `paste_method`; an unknown text is logged and stores ctrl_v."),
    command<"change_typing_tool_setting", Sync, &change_typing_tool_setting, "module", "tool">(
        "Saves `typing_tool`; an unknown text is logged and stores auto."),
    command<"change_clipboard_handling_setting", Sync, &change_clipboard_handling_setting, "module", "handling">(
        "Saves `clipboard_handling` from \"dont_modify\" or \"copy_to_clipboard\"; an unknown text is logged and "
        "stores dont_modify."),
    command<"change_auto_submit_key_setting", Sync, &change_auto_submit_key_setting, "module", "key">(
        "Saves `auto_submit_key` from \"enter\", \"ctrl_enter\" or \"cmd_enter\"; an unknown text is logged and "
        "stores enter."),
    command<"change_post_process_base_url_setting", Sync, &change_post_process_base_url_setting, "module",
            "provider_id", "base_url">(
        "Sets the base URL of a post-processing provider; only the provider \"custom\" accepts one."),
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
    command<"get_available_accelerators", Async, &get_available_accelerators, "devices">(
        "Which accelerators and GPU devices this build can use; the first call enumerates the GPUs."),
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

std::span<const bridge::CommandRow> shortcut_rows() { return kRows; }

}  // namespace murmex::commands
