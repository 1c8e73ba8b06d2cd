// The settings record's field table: the keys in declaration order, which the
// readers, both writers and the array form follow, and for each field what an
// absent key reads as. Where that differs from the record's own member value,
// a fill function says so.
#include "brand/brand.h"
#include "common/json_record.h"
#include "settings/app_settings.h"
#include "settings/field_commands.h"

namespace murmex::settings {
namespace {

using json::field;
using json::fill_with;
using json::required;

void last_seen_version(AppSettings& s) { s.whats_new_last_seen_version = program_version(); }
void legacy_model(AppSettings& s) { s.selected_model = kLegacyDefaultModel; }
void field_streaming_off(AppSettings& s) { s.experimental_field_streaming = false; }
void typed_expander_off(AppSettings& s) { s.experimental_typed_expander = false; }
void default_providers(AppSettings& s) { s.post_process_providers = default_post_process_providers(); }
void default_api_keys(AppSettings& s) { s.post_process_api_keys = default_post_process_api_keys(); }
void default_models(AppSettings& s) { s.post_process_models = default_post_process_models(); }
void default_prompts(AppSettings& s) { s.post_process_prompts = default_post_process_prompts(); }
void preferred_language(AppSettings& s, const platform::Platform& platform) {
  s.app_language = default_app_language(*platform.locale);
}
void brand_writing_mode(AppSettings& s) { s.cleanup_writing_mode = brand::brand().defaults.writing_mode; }
void next_commands(AppSettings& s) { s.field_next_commands = default_field_commands(FieldDirection::Next); }
void previous_commands(AppSettings& s) {
  s.field_previous_commands = default_field_commands(FieldDirection::Previous);
}

using S = AppSettings;
constexpr json::FieldSpec kFields[] = {
    field<&S::settings_schema_version>("settings_schema_version"),
    field<&S::bindings>("bindings", required),
    field<&S::push_to_talk>("push_to_talk", required),
    field<&S::audio_feedback>("audio_feedback", required),
    field<&S::audio_feedback_volume>("audio_feedback_volume"),
    field<&S::sound_theme>("sound_theme"),
    field<&S::start_hidden>("start_hidden"),
    field<&S::autostart_enabled>("autostart_enabled"),
    field<&S::update_checks_enabled>("update_checks_enabled"),
    field<&S::show_whats_new_on_update>("show_whats_new_on_update"),
    field<&S::whats_new_last_seen_version>("whats_new_last_seen_version", fill_with<&last_seen_version>()),
    field<&S::selected_model>("selected_model", fill_with<&legacy_model>()),
    field<&S::onboarding_completed>("onboarding_completed"),
    field<&S::always_on_microphone>("always_on_microphone"),
    field<&S::selected_microphone>("selected_microphone"),
    field<&S::clamshell_microphone>("clamshell_microphone"),
    field<&S::selected_output_device>("selected_output_device"),
    field<&S::translate_to_english>("translate_to_english"),
    field<&S::selected_language>("selected_language"),
    field<&S::overlay_position>("overlay_position"),
    field<&S::debug_mode>("debug_mode"),
    field<&S::log_level>("log_level"),
    field<&S::log_content>("log_content"),
    field<&S::custom_words>("custom_words"),
    field<&S::model_unload_timeout>("model_unload_timeout"),
    field<&S::word_correction_threshold>("word_correction_threshold"),
    field<&S::history_limit, json::USize>("history_limit"),
    field<&S::recording_retention_period>("recording_retention_period"),
    field<&S::paste_method>("paste_method"),
    field<&S::experimental_field_streaming>("experimental_field_streaming", fill_with<&field_streaming_off>()),
    field<&S::field_stream_throttle_ms>("field_stream_throttle_ms"),
    field<&S::field_stream_char_delay_ms>("field_stream_char_delay_ms"),
    field<&S::live_typing>("live_typing"),
    field<&S::stream_latency>("stream_latency"),
    field<&S::experimental_typed_expander>("experimental_typed_expander", fill_with<&typed_expander_off>()),
    field<&S::typed_expander_sound>("typed_expander_sound"),
    field<&S::clipboard_handling>("clipboard_handling"),
    field<&S::auto_submit>("auto_submit"),
    field<&S::auto_submit_key>("auto_submit_key"),
    field<&S::post_process_enabled>("post_process_enabled"),
    field<&S::selection_review_enabled>("selection_review_enabled"),
    field<&S::post_process_provider_id>("post_process_provider_id"),
    field<&S::post_process_providers>("post_process_providers", fill_with<&default_providers>()),
    field<&S::post_process_api_keys>("post_process_api_keys", fill_with<&default_api_keys>()),
    field<&S::post_process_models>("post_process_models", fill_with<&default_models>()),
    field<&S::post_process_prompts>("post_process_prompts", fill_with<&default_prompts>()),
    field<&S::post_process_selected_prompt_id>("post_process_selected_prompt_id"),
    field<&S::mute_while_recording>("mute_while_recording"),
    field<&S::append_trailing_space>("append_trailing_space"),
    field<&S::app_language>("app_language", fill_with<&preferred_language>()),
    field<&S::experimental_enabled>("experimental_enabled"),
    field<&S::lazy_stream_close>("lazy_stream_close"),
    field<&S::keyboard_implementation>("keyboard_implementation"),
    field<&S::show_tray_icon>("show_tray_icon"),
    field<&S::paste_delay_ms>("paste_delay_ms"),
    field<&S::typing_tool>("typing_tool"),
    // No default of its own: absent in an object it is none, but the array form needs it.
    field<&S::external_script_path>("external_script_path", json::keep_in_object_only),
    field<&S::custom_filler_words>("custom_filler_words"),
    field<&S::transcribe_accelerator>("transcribe_accelerator"),
    field<&S::ort_accelerator>("ort_accelerator"),
    field<&S::transcribe_gpu_device>("transcribe_gpu_device"),
    field<&S::extra_recording_buffer_ms>("extra_recording_buffer_ms"),
    field<&S::vad_enabled>("vad_enabled"),
    field<&S::overlay_style>("overlay_style"),
    field<&S::local_llm_model_path>("local_llm_model_path"),
    field<&S::enabled_dictionary_packs>("enabled_dictionary_packs"),
    field<&S::task_models>("task_models"),
    field<&S::transform_reasoning>("transform_reasoning"),
    field<&S::cleanup_writing_mode>("cleanup_writing_mode", fill_with<&brand_writing_mode>()),
    field<&S::cleanup_muted_rules>("cleanup_muted_rules"),
    field<&S::field_auto_jump>("field_auto_jump"),
    field<&S::field_next_commands>("field_next_commands", fill_with<&next_commands>()),
    field<&S::field_previous_commands>("field_previous_commands", fill_with<&previous_commands>()),
    field<&S::punctuation_mode>("punctuation_mode"),
    field<&S::voice_layout_commands>("voice_layout_commands"),
    field<&S::review_instant_apply>("review_instant_apply"),
    field<&S::usage_counts_enabled>("usage_counts_enabled"),
};
static_assert(std::size(kFields) == 77);

constexpr json::RecordSpec kAppSettings{"AppSettings", kFields};

}  // namespace

const json::RecordSpec& json_fields(const AppSettings*) { return kAppSettings; }

}  // namespace murmex::settings
