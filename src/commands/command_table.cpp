#include "commands/command_table.h"

#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app_context/main_window.h"
#include "bridge/events.h"
#include "common/utf8_path.h"
#include "platform/shell_events.h"
#include "dictation/actions.h"
#include "commands/audio_commands.h"
#include "commands/command_groups.h"
#include "commands/folder_commands.h"
#include "commands/history_commands.h"
#include "commands/mic_test_commands.h"
#include "commands/settings_types.h"
#include "commands/transcription_commands.h"
#include "common/fatal.h"
#include "common/unicode.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "settings/settings_writer.h"

namespace murmex::commands {
namespace {

using bridge::Async;
using bridge::command;
using bridge::State;
using bridge::Sync;
using settings::AppSettings;

// ---- settings record, paths and update check

Status trigger_update_check(const AppHandle& app) {
  if (!settings::get_settings(app).update_checks_enabled) return {};
  return platform::emit(*app.platform().events, platform::CheckForUpdatesEvent{});
}

bool is_portable() { return settings::portable_data_dir().has_value(); }

std::string path_text(const std::filesystem::path& path) { return unicode::decode_utf8_lossy(utf8_path(path)); }

Result<std::string> get_app_dir_path(const AppHandle& app) {
  auto dir = settings::app_data_dir(app);
  if (!dir) return make_error("Failed to get app data directory: {}", dir.error());
  return path_text(*dir);
}

Result<std::string> get_log_dir_path(const AppHandle& app) {
  auto dir = settings::app_log_dir(app);
  if (!dir) return make_error("Failed to get log directory: {}", dir.error());
  return path_text(*dir);
}

// Through the settings writer, which masks the API keys.
Result<bridge::WrittenJson<AppSettings>> written(const Result<AppSettings>& settings) {
  auto text = settings::serialize_app_settings(settings);
  if (!text) return std::move(text).take_error();
  return bridge::WrittenJson<AppSettings>{std::move(text).value()};
}

Result<bridge::WrittenJson<AppSettings>> get_app_settings(const AppHandle& app) {
  return written(settings::get_settings(app));
}

// The store is neither read nor written.
Result<bridge::WrittenJson<AppSettings>> get_default_settings(const AppHandle& app) {
  return written(settings::get_default_settings(*app.platform().locale));
}

// ---- audio devices, sounds and the microphone

Result<bool> get_microphone_mode(const AppHandle& app) { return settings::get_settings(app).always_on_microphone; }

Status update_microphone_mode(State<AudioRecordingManager> manager, bool always_on) {
  return manager->update_microphone_mode(always_on);
}

Status set_selected_microphone(State<AudioRecordingManager> manager, std::string device_name) {
  return manager->set_selected_microphone(device_name);
}

// A stored device name, "default" standing for none.
std::string device_or_default(const std::optional<std::string>& name) { return name.value_or("default"); }
std::optional<std::string> stored_device(std::string name) {
  if (name == "default") return std::nullopt;
  return name;
}

Result<std::string> get_selected_microphone(const AppHandle& app) {
  return device_or_default(settings::get_settings(app).selected_microphone);
}

Result<std::string> get_selected_output_device(const AppHandle& app) {
  return device_or_default(settings::get_settings(app).selected_output_device);
}

Result<std::string> get_clamshell_microphone(const AppHandle& app) {
  return device_or_default(settings::get_settings(app).clamshell_microphone);
}

Status set_selected_output_device(const AppHandle& app, std::string device_name) {
  return settings::save_settings(app, [&](AppSettings& s) { s.selected_output_device = stored_device(device_name); });
}

Status set_clamshell_microphone(const AppHandle& app, std::string device_name) {
  return settings::save_settings(app, [&](AppSettings& s) { s.clamshell_microphone = stored_device(device_name); });
}

void play_test_sound_command(const AppHandle& app, std::string sound_type) { play_test_sound(app, sound_type); }

bool is_recording(State<AudioRecordingManager> manager) { return manager->recording_in_progress(); }

Status start_microphone_test_command(const AppHandle& app, State<MicTestState> state,
                                     State<AudioRecordingManager> manager) {
  return start_microphone_test(app, state.shared(), *manager);
}

void stop_microphone_test_command(const AppHandle& app, State<MicTestState> state) {
  stop_microphone_test(app, *state);
}

// The tray's cancel item, from a page; no failure of its own.
void cancel_operation(State<dictation::DictationServices> services) { dictation::cancel_current_operation(*services); }

// These three rows declare a fallible reply, as the pages' client types them,
// though nothing in them fails today.
Result<ModelLoadStatus> get_model_load_status_command(bridge::State<transcription::TranscriptionManager> manager) {
  return get_model_load_status(manager);
}

Status unload_model_manually_command(bridge::State<transcription::TranscriptionManager> manager) {
  unload_model_manually(manager);
  return {};
}

Status show_main_window_command(const AppHandle& app) {
  show_main_window(app);
  return {};
}

Status set_model_unload_timeout(const AppHandle& app, settings::ModelUnloadTimeout timeout) {
  return settings::save_settings(app, [&](AppSettings& s) { s.model_unload_timeout = timeout; });
}

const bridge::CommandRow kAudioAndSettingsRows[] = {
    // Audio devices, microphone and sounds.
    command<"update_microphone_mode", Sync, &update_microphone_mode, "audio_manager", "always_on">(
        "Saves whether the microphone stays open between dictations and switches the recorder."),
    command<"get_microphone_mode", Sync, &get_microphone_mode>("Whether the microphone stays open between dictations."),
    command<"get_windows_microphone_permission_status", Sync, &get_windows_microphone_permission_status>(
        "The system's microphone consent switches and their combined verdict."),
    command<"open_microphone_privacy_settings", Sync, &open_microphone_privacy_settings>(
        "Opens the system's microphone privacy page."),
    command<"get_available_microphones", Sync, &get_available_microphones>(
        "The input devices: the system default first, then every capture device."),
    command<"set_selected_microphone", Sync, &set_selected_microphone, "audio_manager", "device_name">(
        "Saves the microphone choice (\"default\" clears it) and reopens an open stream on it."),
    command<"get_selected_microphone", Sync, &get_selected_microphone>("The saved microphone, or \"default\"."),
    command<"get_available_output_devices", Sync, &get_available_output_devices>(
        "The output devices: the system default first, then every playback device."),
    command<"set_selected_output_device", Sync, &set_selected_output_device, "device_name">(
        "Saves the device feedback sounds play on (\"default\" clears it)."),
    command<"get_selected_output_device", Sync, &get_selected_output_device>("The saved output device, or \"default\"."),
    command<"play_test_sound", Async, &play_test_sound_command, "sound_type">(
        "Plays the \"start\" or \"stop\" feedback sound of the current theme."),
    command<"check_custom_sounds", Sync, &check_custom_sounds>("Whether the user's own start and stop sounds exist."),
    command<"set_clamshell_microphone", Sync, &set_clamshell_microphone, "device_name">(
        "Saves the microphone used with the lid closed (\"default\" clears it)."),
    command<"get_clamshell_microphone", Sync, &get_clamshell_microphone>(
        "The saved lid-closed microphone, or \"default\"."),
    command<"is_recording", Sync, &is_recording, "audio_manager">("Whether a recording is running or stopping."),
    command<"start_microphone_test", Sync, &start_microphone_test_command, "mic_test", "audio_manager">(
        "Streams the microphone's level to the main window for a few seconds; refused while dictating."),
    command<"stop_microphone_test", Sync, &stop_microphone_test_command, "mic_test">("Ends a running microphone test."),
    command<"set_model_unload_timeout", Sync, &set_model_unload_timeout, "timeout">(
        "Saves how long an idle speech model stays loaded."),
    command<"get_model_load_status", Sync, &get_model_load_status_command, "transcription_manager">(
        "Whether a speech model is loaded, and which."),
    command<"unload_model_manually", Sync, &unload_model_manually_command, "transcription_manager">(
        "Unloads the loaded speech model now."),

    // Paths and the settings record.
    command<"trigger_update_check", Sync, &trigger_update_check>(
        "Asks the main window to check for updates, when update checks are on."),
    command<"show_main_window_command", Sync, &show_main_window_command>(
        "Unminimizes, shows and focuses the main window; failures are logged, never reported."),
    command<"cancel_operation", Sync, &cancel_operation, "dictation">(
        "Cancels the dictation in progress, as the tray's cancel item does."),
    command<"is_portable", Sync, &is_portable>("Whether this copy keeps its data beside the executable."),
    command<"get_app_dir_path", Sync, &get_app_dir_path>("The application data directory."),
    command<"get_app_settings", Sync, &get_app_settings>("The stored settings, API keys masked."),
    command<"get_default_settings", Sync, &get_default_settings>("The settings of a fresh install."),
    command<"get_log_dir_path", Sync, &get_log_dir_path>("The log directory."),
    command<"open_recordings_folder", Sync, &open_recordings_folder>("Shows the recordings folder."),
    command<"open_log_dir", Sync, &open_log_dir>("Shows the log directory."),
    command<"open_app_data_dir", Sync, &open_app_data_dir>("Shows the application data directory."),
};

}  // namespace

std::span<const bridge::CommandRow> audio_and_settings_rows() { return kAudioAndSettingsRows; }

// The handler's name table: every page command, in the order the pages'
// client lists them and the catalogue the pages are written to gives them.
// The groups keep their rows beside their implementations; the table takes
// them in this order.
constexpr std::string_view kCommandOrder[] = {
    // Hotkey bindings, the settings page, post-processing preferences, paths, the main window's start.
    "change_binding", "reset_binding", "clear_binding", "change_field_auto_jump_setting", "change_ptt_setting",
    "change_audio_feedback_setting", "change_audio_feedback_volume_setting", "change_sound_theme_setting",
    "change_start_hidden_setting", "change_autostart_setting", "change_translate_to_english_setting",
    "change_selected_language_setting", "change_overlay_position_setting", "change_overlay_style_setting",
    "change_debug_mode_setting", "change_word_correction_threshold_setting", "change_extra_recording_buffer_setting",
    "change_paste_delay_ms_setting", "change_paste_method_setting", "get_available_typing_tools",
    "change_typing_tool_setting", "change_external_script_path_setting", "change_clipboard_handling_setting",
    "change_auto_submit_setting", "change_auto_submit_key_setting", "change_post_process_enabled_setting",
    "change_experimental_enabled_setting", "change_post_process_base_url_setting",
    "change_post_process_api_key_setting", "change_post_process_model_setting", "set_post_process_provider",
    "fetch_post_process_models", "add_post_process_prompt", "update_post_process_prompt",
    "delete_post_process_prompt", "set_post_process_selected_prompt", "update_custom_words", "suspend_binding",
    "resume_binding", "change_mute_while_recording_setting", "change_append_trailing_space_setting",
    "change_lazy_stream_close_setting", "change_vad_enabled_setting", "change_app_language_setting",
    "change_update_checks_setting", "change_show_whats_new_on_update_setting",
    "change_whats_new_last_seen_version_setting", "change_keyboard_implementation_setting",
    "get_keyboard_implementation", "change_show_tray_icon_setting", "change_transcribe_accelerator_setting",
    "change_ort_accelerator_setting", "change_transcribe_gpu_device", "get_available_accelerators",
    "start_brisko_keys_recording", "stop_brisko_keys_recording", "trigger_update_check", "show_main_window_command",
    "cancel_operation", "is_portable", "get_app_dir_path", "get_app_settings", "get_default_settings",
    "get_log_dir_path", "set_log_level", "change_log_content_setting", "open_recordings_folder", "open_log_dir",
    "open_app_data_dir", "check_apple_intelligence_available", "initialize_input_synthesis", "initialize_shortcuts",
    // Speech models.
    "get_available_models", "get_model_info", "download_model", "delete_model", "cancel_download", "set_active_model",
    "get_current_model", "get_transcription_model_status", "is_model_loading", "rescan_local_models",
    "get_model_licenses", "open_models_dir", "get_default_model_status", "download_default_model",
    // Audio devices, sounds, the microphone test and the loaded model.
    "update_microphone_mode", "get_microphone_mode", "get_windows_microphone_permission_status",
    "open_microphone_privacy_settings", "get_available_microphones", "set_selected_microphone",
    "get_selected_microphone", "get_available_output_devices", "set_selected_output_device",
    "get_selected_output_device", "play_test_sound", "check_custom_sounds", "set_clamshell_microphone",
    "get_clamshell_microphone", "is_recording", "start_microphone_test", "stop_microphone_test",
    "set_model_unload_timeout", "get_model_load_status", "unload_model_manually",
    // History, phrases, spoken field commands, usage and phrase-pack import.
    "get_history_entries", "toggle_history_entry_saved", "get_audio_file_path", "delete_history_entry",
    "retry_history_entry_transcription", "update_history_limit", "update_recording_retention_period", "get_phrases",
    "add_phrase", "update_phrase", "delete_phrase", "check_phrase", "set_phrase_favorite", "check_field_commands",
    "change_field_commands_setting", "reset_field_commands_setting", "get_usage_summary", "get_phrase_usage",
    "reset_usage_stats", "change_usage_counts_setting", "get_pending_phrase_import", "pick_phrase_import_file",
    "apply_phrase_import", "cancel_phrase_import",
    // Typed expansion, live typing and punctuation, clean-up, review and the assistant.
    "change_typed_expander_setting", "change_typed_expander_sound_setting", "change_live_typing_setting",
    "change_stream_latency_setting", "change_field_stream_throttle_setting", "change_field_stream_char_delay_setting",
    "change_punctuation_mode_setting", "change_voice_layout_commands_setting", "preview_cleanup", "analyze_text",
    "get_cleanup_prefs", "set_cleanup_writing_mode", "mute_cleanup_rule", "unmute_cleanup_rule",
    "post_process_is_configured", "cloud_post_process_supported", "apply_review_result", "set_review_instant_apply",
    "cancel_review", "get_pending_review", "ai_transform", "ai_transform_custom", "read_pdf_text", "ocr_pdf",
    "summarize_document", "check_icd10_codes", "ai_transform_available", "get_transform_reasoning",
    "set_transform_reasoning", "chat_stream", "chat_cancel", "chat_available", "ai_chat_supported",
    "sidecar_ensure_started", "sidecar_status", "chat_dictate_start",
    // Chat dictation, local language models, dictionary packs and the last settings.
    "chat_dictate_stop", "list_llm_models", "list_local_models", "set_local_model", "get_task_model",
    "set_task_model", "download_llm_model", "cancel_llm_download", "select_llm_model", "delete_llm_model",
    "get_dictionary_packs", "set_dictionary_pack_enabled", "reload_dictionary_packs", "open_dictionaries_folder",
    "get_custom_dictionary_words", "add_custom_dictionary_word", "remove_custom_dictionary_word",
    "change_selection_review_enabled_setting", "is_laptop",
};

std::span<const bridge::CommandRow> program_command_rows() {
  // A row without a place here, or a name without a row, is a programming
  // error the start-up reports.
  static const std::vector<bridge::CommandRow> rows = [] {
    std::map<std::string_view, const bridge::CommandRow*> by_name;
    for (auto group : {
             shortcut_rows(),
             settings_rows(),
             audio_and_settings_rows(),
             text_rows(),
             model_command_rows(),
             phrase_command_rows(),
             dictionary_command_rows(),
             delivery_rows(),
             history_rows(),
             usage_rows(),
             post_process_rows(),
             assistant_rows(),
             chat_dictation_rows(),
         }) {
      for (const auto& row : group) {
        if (!by_name.emplace(row.name, &row).second) fatal(fmt::format("Command {} has two rows", row.name));
      }
    }
    std::vector<bridge::CommandRow> ordered;
    ordered.reserve(std::size(kCommandOrder));
    for (std::string_view name : kCommandOrder) {
      auto it = by_name.find(name);
      if (it == by_name.end()) fatal(fmt::format("Command {} has no row", name));
      ordered.push_back(*it->second);
      by_name.erase(it);
    }
    if (!by_name.empty()) fatal(fmt::format("Command {} has no place in the command table", by_name.begin()->first));
    return ordered;
  }();
  return rows;
}

const bridge::CommandTable& program_command_table() {
  static const bridge::CommandTable table = [] {
    auto built = bridge::CommandTable::build(program_command_rows());
    if (!built) fatal(built.error());
    return std::move(built).value();
  }();
  return table;
}

}  // namespace murmex::commands
