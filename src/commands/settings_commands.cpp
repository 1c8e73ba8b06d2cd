#include "commands/settings_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bridge/events.h"
#include "commands/command_groups.h"
#include "commands/settings_types.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/unicode.h"
#include "delivery/delivery_state.h"
#include "platform/events.h"
#include "platform/desktop_shell.h"
#include "platform/window_host.h"
#include "settings/overlay_placement.h"
#include "settings/setting_texts.h"
#include "settings/settings_events.h"
#include "settings/settings_service.h"
#include "shortcuts/binding_commands.h"
#include "shortcuts/shortcut_module.h"
#include "transcription/transcription_manager.h"

namespace murmex::engines {
namespace {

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

const json::RecordSpec& json_fields(const GpuDeviceOption*) { return kGpuDeviceOption; }
const json::RecordSpec& json_fields(const AvailableAccelerators*) { return kAvailableAccelerators; }

}  // namespace murmex::engines

namespace murmex::commands {
namespace {

using bridge::Async;
using bridge::command;
using bridge::State;
using bridge::Sync;
using settings::AppSettings;
using shortcuts::ShortcutModule;
using transcription::TranscriptionManager;

constexpr const char* kSettingsCommandsLogTarget = "murmex_app_lib::commands";
constexpr const char* kOverlayLabel = "recording_overlay";
// The overlay's size when the window cannot tell its own.
constexpr double kOverlayFallbackWidth = 272;
constexpr double kOverlayFallbackHeight = 68;

// A setter stores before it acts on the program, so a change that the file
// refused is answered as an error with nothing else changed.
Result<AppSettings> store(const AppHandle& app, const std::function<void(AppSettings&)>& change) {
  return settings::update_settings(app, change);
}
Status stored(const AppHandle& app, const std::function<void(AppSettings&)>& change) {
  return settings::save_settings(app, change);
}

// "settings-changed" to every window, after the record is stored; a page that
// misses it reads the record again when it opens, so a failure is dropped.
void announce(const AppHandle& app, std::string_view setting, settings::SettingValue value) {
  (void)platform::emit(*app.platform().events,
                       settings::SettingsChangedEvent{std::string(setting), std::move(value), {}});
}
void announce_text(const AppHandle& app, std::string_view setting, std::string_view value) {
  announce(app, setting, std::string(value));
}

// ---- the recording overlay's place

std::optional<platform::LogicalPosition> overlay_position(const AppHandle& app, double width, double height) {
  auto monitor = app.platform().windows->monitor_under_cursor();
  if (!monitor) return std::nullopt;
  return settings::overlay_position_on(*monitor, settings::get_settings(app).overlay_position, width, height);
}

// Moves the overlay window, shown or hidden, to the place the stored position
// gives on the monitor under the pointer.
void update_overlay_position(const AppHandle& app) {
  auto& windows = *app.platform().windows;
  if (!windows.has_window(kOverlayLabel)) return;
  double width = kOverlayFallbackWidth;
  double height = kOverlayFallbackHeight;
  auto size = windows.window_size(kOverlayLabel);
  auto scale = windows.window_scale_factor(kOverlayLabel);
  if (size.ok() && scale.ok() && *scale > 0) {
    width = size->width / *scale;
    height = size->height / *scale;
  }
  if (auto position = overlay_position(app, width, height)) {
    (void)windows.set_window_position(kOverlayLabel, *position);
  }
}

// ---- enumerated settings given as text: never refused (setting_texts.h);
// their rows declare an error reply all the same, as the pages' client types them

Status change_sound_theme_setting(const AppHandle& app, std::string theme) {
  const auto value = settings::sound_theme_from_text(theme);
  return stored(app, [&](AppSettings& s) { s.sound_theme = value; });
}

Status change_overlay_position_setting(const AppHandle& app, std::string position) {
  const auto value = settings::overlay_position_from_text(position);
  if (auto written = stored(app, [&](AppSettings& s) { s.overlay_position = value; }); !written) return written;
  update_overlay_position(app);
  return {};
}

Status change_overlay_style_command(const AppHandle& app, State<delivery::DeliveryState> delivery, std::string style) {
  return change_overlay_style_setting(app, *delivery, style);
}

Status change_paste_method_setting(const AppHandle& app, std::string method) {
  const auto value = settings::paste_method_from_text(method);
  return stored(app, [&](AppSettings& s) { s.paste_method = value; });
}

Status change_typing_tool_setting(const AppHandle& app, std::string tool) {
  const auto value = settings::typing_tool_from_text(tool);
  return stored(app, [&](AppSettings& s) { s.typing_tool = value; });
}

Status change_clipboard_handling_setting(const AppHandle& app, std::string handling) {
  const auto value = settings::clipboard_handling_from_text(handling);
  return stored(app, [&](AppSettings& s) { s.clipboard_handling = value; });
}

Status change_auto_submit_key_setting(const AppHandle& app, std::string key) {
  const auto value = settings::auto_submit_key_from_text(key);
  return stored(app, [&](AppSettings& s) { s.auto_submit_key = value; });
}

// On this platform every text is typed by the program itself.
std::vector<std::string> get_available_typing_tools() { return {"auto"}; }

std::string get_keyboard_implementation(const AppHandle& app) {
  return std::string(to_name(settings::get_settings(app).keyboard_implementation));
}

// ---- plain settings: the value is stored as the page sent it (no clamp, no
// range check: the readers of each setting bound what they use)

template <auto Member>
Status set_field(const AppHandle& app, std::remove_cvref_t<decltype(std::declval<AppSettings&>().*Member)> value) {
  return stored(app, [&](AppSettings& s) { s.*Member = std::move(value); });
}

// ---- settings other parts of the program hear about at once

Status change_start_hidden_setting(const AppHandle& app, bool enabled) {
  if (auto written = stored(app, [&](AppSettings& s) { s.start_hidden = enabled; }); !written) return written;
  announce(app, "start_hidden", enabled);
  return {};
}

// The stored choice stays even when the desktop refuses the entry: the page
// shows what the user chose, and the next change tries again.
Status change_autostart_setting(const AppHandle& app, bool enabled) {
  if (auto written = stored(app, [&](AppSettings& s) { s.autostart_enabled = enabled; }); !written) return written;
  auto& autostart = *app.platform().autostart;
  if (auto changed = enabled ? autostart.enable() : autostart.disable(); !changed) {
    LOG_WARN(kSettingsCommandsLogTarget, "Failed to {} start at login: {}", enabled ? "enable" : "disable", changed.error());
  }
  announce(app, "autostart_enabled", enabled);
  return {};
}

Status change_debug_mode_setting(const AppHandle& app, bool enabled) {
  if (auto written = stored(app, [&](AppSettings& s) { s.debug_mode = enabled; }); !written) return written;
  log::set_page_logging(enabled);
  announce(app, "debug_mode", enabled);
  return {};
}

Status change_update_checks_setting(const AppHandle& app, bool enabled) {
  if (auto written = stored(app, [&](AppSettings& s) { s.update_checks_enabled = enabled; }); !written) return written;
  announce(app, "update_checks_enabled", enabled);
  return {};
}

Status change_show_whats_new_on_update_setting(const AppHandle& app, bool enabled) {
  if (auto written = stored(app, [&](AppSettings& s) { s.show_whats_new_on_update = enabled; }); !written)
    return written;
  announce(app, "show_whats_new_on_update", enabled);
  return {};
}

Status change_whats_new_last_seen_version_setting(const AppHandle& app, std::string version) {
  const std::string trimmed(unicode::trim(version));
  if (auto written = stored(app, [&](AppSettings& s) { s.whats_new_last_seen_version = trimmed; }); !written)
    return written;
  announce_text(app, "whats_new_last_seen_version", trimmed);
  return {};
}

Status change_log_content_setting(const AppHandle& app, bool enabled) {
  if (auto written = stored(app, [&](AppSettings& s) { s.log_content = enabled; }); !written) return written;
  log::set_content_logging(enabled);
  LOG_INFO(kSettingsCommandsLogTarget, "Content logging {}", enabled ? "ENABLED by user" : "disabled");
  return {};
}

Status change_app_language_setting(const AppHandle& app, State<TrayControl> tray, std::string language) {
  if (auto written = stored(app, [&](AppSettings& s) { s.app_language = language; }); !written) return written;
  tray->rebuild_tray_menu(language);
  return {};
}

Status change_show_tray_icon_setting(const AppHandle& app, State<TrayControl> tray, bool enabled) {
  if (auto written = stored(app, [&](AppSettings& s) { s.show_tray_icon = enabled; }); !written) return written;
  tray->set_tray_visibility(enabled);
  return {};
}

// The loaded model keeps running; the next load takes the stored choice.
Status change_transcribe_accelerator_setting(const AppHandle& app, State<TranscriptionManager> manager,
                                             settings::TranscribeAcceleratorSetting accelerator) {
  if (auto written = stored(app, [&](AppSettings& s) { s.transcribe_accelerator = accelerator; }); !written)
    return written;
  manager->request_reload();
  return {};
}

Status change_ort_accelerator_setting(const AppHandle& app, State<TranscriptionManager> manager,
                                      settings::OrtAcceleratorSetting accelerator) {
  if (auto written = stored(app, [&](AppSettings& s) { s.ort_accelerator = accelerator; }); !written) return written;
  manager->request_reload();
  return {};
}

// Any index is kept: the load falls back to the first device when the
// stored one is no longer listed.
Status change_transcribe_gpu_device(const AppHandle& app, State<TranscriptionManager> manager, std::int32_t device) {
  if (auto written = stored(app, [&](AppSettings& s) { s.transcribe_gpu_device = device; }); !written) return written;
  manager->request_reload();
  return {};
}

// Hotkey failures below are logged by the module and leave the stored choice.
Status change_post_process_enabled_setting(State<ShortcutModule> module, bool enabled) {
  if (enabled) return Error{settings::kNoExternalPostProcessing};
  const auto record = store(module->app(), [](AppSettings& s) { s.post_process_enabled = false; });
  if (!record) return Error{record.error()};
  if (auto it = record->bindings.find("transcribe_with_post_process"); it != record->bindings.end()) {
    (void)shortcuts::unregister_binding(*module, it->second);
  }
  return {};
}

Status change_selection_review_enabled_setting(State<ShortcutModule> module, bool enabled) {
  const auto record = store(module->app(), [&](AppSettings& s) { s.selection_review_enabled = enabled; });
  if (!record) return Error{record.error()};
  if (auto it = record->bindings.find("review_selection"); it != record->bindings.end()) {
    (void)(enabled ? shortcuts::register_binding(*module, it->second)
                   : shortcuts::unregister_binding(*module, it->second));
  }
  return {};
}

Status change_post_process_base_url_setting(const AppHandle& app, std::string provider_id, std::string base_url) {
  const auto providers = settings::get_settings(app).post_process_providers;
  auto it = std::find_if(providers.begin(), providers.end(), [&](const auto& p) { return p.id == provider_id; });
  if (it == providers.end()) return make_error("Provider '{}' not found", provider_id);
  // Only the user's own provider may point elsewhere, whatever a stored flag says.
  if (it->id != "custom") return make_error("Provider '{}' does not allow editing the base URL", provider_id);
  return stored(app, [&](AppSettings& s) {
    for (auto& provider : s.post_process_providers) {
      if (provider.id == "custom") {
        provider.base_url = base_url;
        return;
      }
    }
  });
}

// Runs as an asynchronous command, so the first enumeration waits on the
// blocking pool and no page call is held up by it.
engines::AvailableAccelerators get_available_accelerators(State<GpuDevices> devices) {
  return engines::get_available_accelerators(devices->cache, devices->enumerate);
}

// Laptop detection exists only where the lid state can be read; here the
// answer is always no.
Result<bool> is_laptop() { return false; }

Status initialize_input_synthesis_command(const AppHandle& app, State<delivery::DeliveryState> delivery) {
  (void)commands::initialize_input_synthesis(app, *delivery);
  return {};
}

const bridge::CommandRow kSettingsRows[] = {
    command<"change_field_auto_jump_setting", Sync, &set_field<&AppSettings::field_auto_jump>, "enabled">(
        "Saves `field_auto_jump`: whether the first field of a phrase is selected right after the phrase is "
        "inserted."),
    command<"change_ptt_setting", Sync, &set_field<&AppSettings::push_to_talk>, "enabled">("Saves `push_to_talk`."),
    command<"change_audio_feedback_setting", Sync, &set_field<&AppSettings::audio_feedback>, "enabled">(
        "Saves `audio_feedback` (start and stop sounds on or off)."),
    command<"change_audio_feedback_volume_setting", Sync, &set_field<&AppSettings::audio_feedback_volume>, "volume">(
        "Saves `audio_feedback_volume`."),
    command<"change_sound_theme_setting", Sync, &change_sound_theme_setting, "theme">(
        "Saves `sound_theme` from \"marimba\", \"pop\" or \"custom\"; any other text is logged and stores marimba."),
    command<"change_start_hidden_setting", Sync, &change_start_hidden_setting, "enabled">(
        "Saves `start_hidden`, then announces it with \"settings-changed\"."),
    command<"change_autostart_setting", Sync, &change_autostart_setting, "enabled">(
        "Saves `autostart_enabled`, switches start at login on or off, then announces it with \"settings-changed\"."),
    command<"change_translate_to_english_setting", Sync, &set_field<&AppSettings::translate_to_english>, "enabled">(
        "Saves `translate_to_english`."),
    command<"change_selected_language_setting", Sync, &set_field<&AppSettings::selected_language>, "language">(
        "Saves `selected_language`, the spoken language given to the speech model."),
    command<"change_overlay_position_setting", Sync, &change_overlay_position_setting, "position">(
        "Saves `overlay_position` from \"top\" or \"bottom\" (\"none\" also stores bottom; any other text is logged "
        "and stores bottom), then re-places the recording overlay."),
    command<"change_overlay_style_setting", Sync, &change_overlay_style_command, "delivery", "style">(
        "Saves `overlay_style` from \"none\", \"minimal\" or \"live\" (any other text is logged and stores minimal), "
        "then switches the overlay on or off and updates the recording overlay."),
    command<"change_debug_mode_setting", Sync, &change_debug_mode_setting, "enabled">(
        "Saves `debug_mode`, starts or stops forwarding log records to the pages, then announces it with "
        "\"settings-changed\"."),
    command<"change_word_correction_threshold_setting", Sync, &set_field<&AppSettings::word_correction_threshold>,
            "threshold">("Saves `word_correction_threshold`, the similarity threshold of custom-word correction."),
    command<"change_extra_recording_buffer_setting", Sync, &set_field<&AppSettings::extra_recording_buffer_ms>, "ms">(
        "Saves `extra_recording_buffer_ms`, the time recorded on after the stop."),
    command<"change_paste_delay_ms_setting", Sync, &set_field<&AppSettings::paste_delay_ms>, "ms">(
        "Saves `paste_delay_ms`."),
    command<"change_paste_method_setting", Sync, &change_paste_method_setting, "method">(
        "Saves `paste_method`; an unknown text is logged and stores ctrl_v."),
    command<"get_available_typing_tools", Sync, &get_available_typing_tools>(
        "The typing tools that can be chosen on this platform: always [\"auto\"]."),
    command<"change_typing_tool_setting", Sync, &change_typing_tool_setting, "tool">(
        "Saves `typing_tool`; an unknown text is logged and stores auto."),
    command<"change_external_script_path_setting", Sync, &set_field<&AppSettings::external_script_path>, "path">(
        "Saves `external_script_path` (null clears it), the script the external-script paste method runs."),
    command<"change_clipboard_handling_setting", Sync, &change_clipboard_handling_setting, "handling">(
        "Saves `clipboard_handling` from \"dont_modify\" or \"copy_to_clipboard\"; an unknown text is logged and "
        "stores dont_modify."),
    command<"change_auto_submit_setting", Sync, &set_field<&AppSettings::auto_submit>, "enabled">(
        "Saves `auto_submit`."),
    command<"change_auto_submit_key_setting", Sync, &change_auto_submit_key_setting, "key">(
        "Saves `auto_submit_key` from \"enter\", \"ctrl_enter\" or \"cmd_enter\"; an unknown text is logged and "
        "stores enter."),
    command<"change_post_process_enabled_setting", Sync, &change_post_process_enabled_setting, "module", "enabled">(
        "Turning post-processing on is refused in this edition; turning it off saves `post_process_enabled` and "
        "unregisters the post-processing hotkey."),
    command<"change_experimental_enabled_setting", Sync, &set_field<&AppSettings::experimental_enabled>, "enabled">(
        "Saves `experimental_enabled`."),
    command<"change_post_process_base_url_setting", Sync, &change_post_process_base_url_setting, "provider_id",
            "base_url">("Sets the base URL of a post-processing provider; only the provider \"custom\" accepts one."),
    command<"change_mute_while_recording_setting", Sync, &set_field<&AppSettings::mute_while_recording>, "enabled">(
        "Saves `mute_while_recording`."),
    command<"change_append_trailing_space_setting", Sync, &set_field<&AppSettings::append_trailing_space>, "enabled">(
        "Saves `append_trailing_space`."),
    command<"change_lazy_stream_close_setting", Sync, &set_field<&AppSettings::lazy_stream_close>, "enabled">(
        "Saves `lazy_stream_close`."),
    command<"change_vad_enabled_setting", Sync, &set_field<&AppSettings::vad_enabled>, "enabled">(
        "Saves `vad_enabled`."),
    command<"change_app_language_setting", Sync, &change_app_language_setting, "tray", "language">(
        "Saves `app_language`, then rebuilds the tray menu in that language."),
    command<"change_update_checks_setting", Sync, &change_update_checks_setting, "enabled">(
        "Saves `update_checks_enabled`, then announces it with \"settings-changed\"."),
    command<"change_show_whats_new_on_update_setting", Sync, &change_show_whats_new_on_update_setting, "enabled">(
        "Saves `show_whats_new_on_update`, then announces it with \"settings-changed\"."),
    command<"change_whats_new_last_seen_version_setting", Sync, &change_whats_new_last_seen_version_setting, "version">(
        "Saves `whats_new_last_seen_version`, trimmed, then announces it with \"settings-changed\"."),
    command<"get_keyboard_implementation", Sync, &get_keyboard_implementation>(
        "The stored name of the current `keyboard_implementation`."),
    command<"change_show_tray_icon_setting", Sync, &change_show_tray_icon_setting, "tray", "enabled">(
        "Saves `show_tray_icon`, then shows or hides the tray icon."),
    command<"change_transcribe_accelerator_setting", Sync, &change_transcribe_accelerator_setting,
            "transcription_manager", "accelerator">(
        "Saves `transcribe_accelerator`; the next model load reloads the model with it."),
    command<"change_ort_accelerator_setting", Sync, &change_ort_accelerator_setting, "transcription_manager",
            "accelerator">("Saves `ort_accelerator`; the next model load reloads the model with it."),
    command<"change_transcribe_gpu_device", Sync, &change_transcribe_gpu_device, "transcription_manager", "device">(
        "Saves `transcribe_gpu_device` (a GPU id of `get_available_accelerators`, or -1); the next model load "
        "reloads the model on it."),
    command<"get_available_accelerators", Async, &get_available_accelerators, "devices">(
        "Which accelerators and GPU devices this build can use; the first call enumerates the GPUs."),
    command<"change_log_content_setting", Sync, &change_log_content_setting, "enabled">(
        "Opts in or out of writing dictated text and other user content into the logs; saves `log_content` and "
        "takes effect at once."),
    command<"initialize_input_synthesis", Sync, &initialize_input_synthesis_command, "delivery">(
        "Creates the keyboard input synthesis used for pasting and typing, if it does not exist yet; calling it "
        "again is harmless. The pages call it once the main window is set up, before `initialize_shortcuts`."),
    command<"change_selection_review_enabled_setting", Sync, &change_selection_review_enabled_setting, "module",
            "enabled">("Saves `selection_review_enabled`, then registers or unregisters the review hotkey."),
    command<"is_laptop", Sync, &is_laptop>("Whether the computer is a laptop: always false on this platform."),
};

}  // namespace

bool initialize_input_synthesis(const AppHandle& app, delivery::DeliveryState& delivery) {
  if (!delivery::initialize_input_synthesis(app, delivery)) {
    LOG_DEBUG(kSettingsCommandsLogTarget, "Input synthesizer already initialized");
    return false;
  }
  LOG_INFO(kSettingsCommandsLogTarget, "Input synthesizer initialized successfully after permission grant");
  return true;
}

Status change_overlay_style_setting(const AppHandle& app, delivery::DeliveryState& delivery, std::string_view style) {
  const auto value = settings::overlay_style_from_text(style);
  if (auto written = stored(app, [&](AppSettings& s) { s.overlay_style = value; }); !written) return written;
  delivery.phrase_notice.overlay_on.store(value != settings::OverlayStyle::None);
  update_overlay_position(app);
  return {};
}

std::span<const bridge::CommandRow> settings_rows() { return kSettingsRows; }

}  // namespace murmex::commands
