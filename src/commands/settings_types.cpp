#include "commands/settings_types.h"

#include "common/json_record.h"

namespace murmex::settings {

using bridge::describe;
using bridge::describe_member;
using bridge::enum_type;
using bridge::NamedTypeDefinition;
using bridge::Primitive;
using bridge::record_type;
using bridge::TypeDescription;
using bridge::TypeRegistry;
using bridge::TypeTag;

namespace {

// An enumeration travels as its stored name: the variants are the names of
// its JSON name list, in declaration order.
template <typename E>
NamedTypeDefinition plain_enum(std::string name, bridge::SourceLocation location) {
  return bridge::named_enum<E>(std::move(name), {}, std::move(location));
}

}  // namespace

// The optional flag marks the fields that take a default of their own when
// the key is missing; the writer emits every key regardless.
NamedTypeDefinition describe_named(TypeTag<AppSettings>, TypeRegistry& types) {
  return record_type("AppSettings", {}, MURMEX_TYPE_LOCATION)
      .field("settings_schema_version", describe_member<&AppSettings::settings_schema_version>(types), {}, true)
      .field("bindings", describe_member<&AppSettings::bindings>(types), {}, false)
      .field("push_to_talk", describe_member<&AppSettings::push_to_talk>(types), {}, false)
      .field("audio_feedback", describe_member<&AppSettings::audio_feedback>(types), {}, false)
      .field("audio_feedback_volume", describe_member<&AppSettings::audio_feedback_volume>(types), {}, true)
      .field("sound_theme", describe_member<&AppSettings::sound_theme>(types), {}, true)
      .field("start_hidden", describe_member<&AppSettings::start_hidden>(types), {}, true)
      .field("autostart_enabled", describe_member<&AppSettings::autostart_enabled>(types), {}, true)
      .field("update_checks_enabled", describe_member<&AppSettings::update_checks_enabled>(types), {}, true)
      .field("show_whats_new_on_update", describe_member<&AppSettings::show_whats_new_on_update>(types), {}, true)
      .field("whats_new_last_seen_version", describe_member<&AppSettings::whats_new_last_seen_version>(types), {}, true)
      .field("selected_model", describe_member<&AppSettings::selected_model>(types), {}, true)
      .field("onboarding_completed", describe_member<&AppSettings::onboarding_completed>(types), {}, true)
      .field("always_on_microphone", describe_member<&AppSettings::always_on_microphone>(types), {}, true)
      .field("selected_microphone", describe_member<&AppSettings::selected_microphone>(types), {}, true)
      .field("clamshell_microphone", describe_member<&AppSettings::clamshell_microphone>(types), {}, true)
      .field("selected_output_device", describe_member<&AppSettings::selected_output_device>(types), {}, true)
      .field("translate_to_english", describe_member<&AppSettings::translate_to_english>(types), {}, true)
      .field("selected_language", describe_member<&AppSettings::selected_language>(types), {}, true)
      .field("overlay_position", describe_member<&AppSettings::overlay_position>(types), {}, true)
      .field("debug_mode", describe_member<&AppSettings::debug_mode>(types), {}, true)
      .field("log_level", describe_member<&AppSettings::log_level>(types), {}, true)
      .field("log_content", describe_member<&AppSettings::log_content>(types), {}, true)
      .field("custom_words", describe_member<&AppSettings::custom_words>(types), {}, true)
      .field("model_unload_timeout", describe_member<&AppSettings::model_unload_timeout>(types), {}, true)
      .field("word_correction_threshold", describe_member<&AppSettings::word_correction_threshold>(types), {}, true)
      .field("history_limit", TypeDescription::of(Primitive::Usize), {}, true)  // a count of entries
      .field("recording_retention_period", describe_member<&AppSettings::recording_retention_period>(types), {}, true)
      .field("paste_method", describe_member<&AppSettings::paste_method>(types), {}, true)
      .field("experimental_field_streaming", describe_member<&AppSettings::experimental_field_streaming>(types), {}, true)
      .field("field_stream_throttle_ms", describe_member<&AppSettings::field_stream_throttle_ms>(types), {}, true)
      .field("field_stream_char_delay_ms", describe_member<&AppSettings::field_stream_char_delay_ms>(types), {}, true)
      .field("live_typing", describe_member<&AppSettings::live_typing>(types), {}, true)
      .field("stream_latency", describe_member<&AppSettings::stream_latency>(types), {}, true)
      .field("experimental_typed_expander", describe_member<&AppSettings::experimental_typed_expander>(types), {}, true)
      .field("typed_expander_sound", describe_member<&AppSettings::typed_expander_sound>(types), {}, true)
      .field("clipboard_handling", describe_member<&AppSettings::clipboard_handling>(types), {}, true)
      .field("auto_submit", describe_member<&AppSettings::auto_submit>(types), {}, true)
      .field("auto_submit_key", describe_member<&AppSettings::auto_submit_key>(types), {}, true)
      .field("post_process_enabled", describe_member<&AppSettings::post_process_enabled>(types), {}, true)
      .field("selection_review_enabled", describe_member<&AppSettings::selection_review_enabled>(types), {}, true)
      .field("post_process_provider_id", describe_member<&AppSettings::post_process_provider_id>(types), {}, true)
      .field("post_process_providers", describe_member<&AppSettings::post_process_providers>(types), {}, true)
      .field("post_process_api_keys", describe_member<&AppSettings::post_process_api_keys>(types), {}, true)
      .field("post_process_models", describe_member<&AppSettings::post_process_models>(types), {}, true)
      .field("post_process_prompts", describe_member<&AppSettings::post_process_prompts>(types), {}, true)
      .field("post_process_selected_prompt_id", describe_member<&AppSettings::post_process_selected_prompt_id>(types), {}, true)
      .field("mute_while_recording", describe_member<&AppSettings::mute_while_recording>(types), {}, true)
      .field("append_trailing_space", describe_member<&AppSettings::append_trailing_space>(types), {}, true)
      .field("app_language", describe_member<&AppSettings::app_language>(types), {}, true)
      .field("experimental_enabled", describe_member<&AppSettings::experimental_enabled>(types), {}, true)
      .field("lazy_stream_close", describe_member<&AppSettings::lazy_stream_close>(types), {}, true)
      .field("keyboard_implementation", describe_member<&AppSettings::keyboard_implementation>(types), {}, true)
      .field("show_tray_icon", describe_member<&AppSettings::show_tray_icon>(types), {}, true)
      .field("paste_delay_ms", describe_member<&AppSettings::paste_delay_ms>(types), {}, true)
      .field("typing_tool", describe_member<&AppSettings::typing_tool>(types), {}, true)
      .field("external_script_path", describe_member<&AppSettings::external_script_path>(types), {}, false)
      .field("custom_filler_words", describe_member<&AppSettings::custom_filler_words>(types), {}, true)
      .field("transcribe_accelerator", describe_member<&AppSettings::transcribe_accelerator>(types), {}, true)
      .field("ort_accelerator", describe_member<&AppSettings::ort_accelerator>(types), {}, true)
      .field("transcribe_gpu_device", describe_member<&AppSettings::transcribe_gpu_device>(types), {}, true)
      .field("extra_recording_buffer_ms", describe_member<&AppSettings::extra_recording_buffer_ms>(types), {}, true)
      .field("vad_enabled", describe_member<&AppSettings::vad_enabled>(types), {}, true)
      .field("overlay_style", describe_member<&AppSettings::overlay_style>(types), {}, true)
      .field("local_llm_model_path", describe_member<&AppSettings::local_llm_model_path>(types), {}, true)
      .field("enabled_dictionary_packs", describe_member<&AppSettings::enabled_dictionary_packs>(types), {}, true)
      .field("task_models", describe_member<&AppSettings::task_models>(types), {}, true)
      .field("transform_reasoning", describe_member<&AppSettings::transform_reasoning>(types), {}, true)
      .field("cleanup_writing_mode", describe_member<&AppSettings::cleanup_writing_mode>(types), {}, true)
      .field("cleanup_muted_rules", describe_member<&AppSettings::cleanup_muted_rules>(types), {}, true)
      .field("field_auto_jump", describe_member<&AppSettings::field_auto_jump>(types), {}, true)
      .field("field_next_commands", describe_member<&AppSettings::field_next_commands>(types), {}, true)
      .field("field_previous_commands", describe_member<&AppSettings::field_previous_commands>(types), {}, true)
      .field("punctuation_mode", describe_member<&AppSettings::punctuation_mode>(types), {}, true)
      .field("voice_layout_commands", describe_member<&AppSettings::voice_layout_commands>(types), {}, true)
      .field("review_instant_apply", describe_member<&AppSettings::review_instant_apply>(types), {}, true)
      .field("usage_counts_enabled", describe_member<&AppSettings::usage_counts_enabled>(types), {}, true)
      ;
}

NamedTypeDefinition describe_named(TypeTag<ShortcutBinding>, TypeRegistry& types) {
  return record_type("ShortcutBinding", {}, MURMEX_TYPE_LOCATION)
      .field("id", describe<std::string>(types))
      .field("name", describe<std::string>(types))
      .field("description", describe<std::string>(types))
      .field("default_binding", describe<std::string>(types))
      .field("current_binding", describe<std::string>(types));
}

NamedTypeDefinition describe_named(TypeTag<LLMPrompt>, TypeRegistry& types) {
  return record_type("LLMPrompt", {}, MURMEX_TYPE_LOCATION)
      .field("id", describe<std::string>(types))
      .field("name", describe<std::string>(types))
      .field("prompt", describe<std::string>(types));
}

NamedTypeDefinition describe_named(TypeTag<PostProcessProvider>, TypeRegistry& types) {
  return record_type("PostProcessProvider", {}, MURMEX_TYPE_LOCATION)
      .field("id", describe<std::string>(types))
      .field("label", describe<std::string>(types))
      .field("base_url", describe<std::string>(types))
      .field("allow_base_url_edit", describe<bool>(types), {}, true)
      .field("models_endpoint", describe<std::optional<std::string>>(types), {}, true)
      .field("supports_structured_output", describe<bool>(types), {}, true);
}

#define MURMEX_PLAIN_ENUM(Type) \
  NamedTypeDefinition describe_named(TypeTag<Type>, TypeRegistry&) { return plain_enum<Type>(#Type, MURMEX_TYPE_LOCATION); }
MURMEX_PLAIN_ENUM(SoundTheme)
MURMEX_PLAIN_ENUM(OverlayPosition)
MURMEX_PLAIN_ENUM(OverlayStyle)
MURMEX_PLAIN_ENUM(LogLevel)
MURMEX_PLAIN_ENUM(ModelUnloadTimeout)
MURMEX_PLAIN_ENUM(RecordingRetentionPeriod)
MURMEX_PLAIN_ENUM(PasteMethod)
MURMEX_PLAIN_ENUM(LiveTypingMode)
MURMEX_PLAIN_ENUM(StreamLatency)
MURMEX_PLAIN_ENUM(ClipboardHandling)
MURMEX_PLAIN_ENUM(AutoSubmitKey)
MURMEX_PLAIN_ENUM(KeyboardImplementation)
MURMEX_PLAIN_ENUM(TypingTool)
MURMEX_PLAIN_ENUM(TranscribeAcceleratorSetting)
MURMEX_PLAIN_ENUM(OrtAcceleratorSetting)
MURMEX_PLAIN_ENUM(DictationPunctuation)
#undef MURMEX_PLAIN_ENUM

}  // namespace murmex::settings

namespace murmex::brand {

bridge::NamedTypeDefinition describe_named(bridge::TypeTag<WritingMode>, bridge::TypeRegistry&) {
  return settings::plain_enum<WritingMode>("WritingMode", MURMEX_TYPE_LOCATION);
}

}  // namespace murmex::brand
