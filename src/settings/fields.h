// The settings record's fields in declaration order, for the readers and
// writers that walk all of them. Internal to the settings folder.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "settings/app_settings.h"

namespace murmex::settings::detail {

inline constexpr std::size_t kFieldCount = 77;

// Calls f(index, key, member) for every field, in declaration order.
template <typename Record, typename F>
void visit_fields(Record& r, F&& f) {
  std::size_t i = 0;
  auto v = [&](std::string_view key, auto& member) { f(i++, key, member); };
  v("settings_schema_version", r.settings_schema_version);
  v("bindings", r.bindings);
  v("push_to_talk", r.push_to_talk);
  v("audio_feedback", r.audio_feedback);
  v("audio_feedback_volume", r.audio_feedback_volume);
  v("sound_theme", r.sound_theme);
  v("start_hidden", r.start_hidden);
  v("autostart_enabled", r.autostart_enabled);
  v("update_checks_enabled", r.update_checks_enabled);
  v("show_whats_new_on_update", r.show_whats_new_on_update);
  v("whats_new_last_seen_version", r.whats_new_last_seen_version);
  v("selected_model", r.selected_model);
  v("onboarding_completed", r.onboarding_completed);
  v("always_on_microphone", r.always_on_microphone);
  v("selected_microphone", r.selected_microphone);
  v("clamshell_microphone", r.clamshell_microphone);
  v("selected_output_device", r.selected_output_device);
  v("translate_to_english", r.translate_to_english);
  v("selected_language", r.selected_language);
  v("overlay_position", r.overlay_position);
  v("debug_mode", r.debug_mode);
  v("log_level", r.log_level);
  v("log_content", r.log_content);
  v("custom_words", r.custom_words);
  v("model_unload_timeout", r.model_unload_timeout);
  v("word_correction_threshold", r.word_correction_threshold);
  v("history_limit", r.history_limit);
  v("recording_retention_period", r.recording_retention_period);
  v("paste_method", r.paste_method);
  v("experimental_field_streaming", r.experimental_field_streaming);
  v("field_stream_throttle_ms", r.field_stream_throttle_ms);
  v("field_stream_char_delay_ms", r.field_stream_char_delay_ms);
  v("live_typing", r.live_typing);
  v("stream_latency", r.stream_latency);
  v("experimental_typed_expander", r.experimental_typed_expander);
  v("typed_expander_sound", r.typed_expander_sound);
  v("clipboard_handling", r.clipboard_handling);
  v("auto_submit", r.auto_submit);
  v("auto_submit_key", r.auto_submit_key);
  v("post_process_enabled", r.post_process_enabled);
  v("selection_review_enabled", r.selection_review_enabled);
  v("post_process_provider_id", r.post_process_provider_id);
  v("post_process_providers", r.post_process_providers);
  v("post_process_api_keys", r.post_process_api_keys);
  v("post_process_models", r.post_process_models);
  v("post_process_prompts", r.post_process_prompts);
  v("post_process_selected_prompt_id", r.post_process_selected_prompt_id);
  v("mute_while_recording", r.mute_while_recording);
  v("append_trailing_space", r.append_trailing_space);
  v("app_language", r.app_language);
  v("experimental_enabled", r.experimental_enabled);
  v("lazy_stream_close", r.lazy_stream_close);
  v("keyboard_implementation", r.keyboard_implementation);
  v("show_tray_icon", r.show_tray_icon);
  v("paste_delay_ms", r.paste_delay_ms);
  v("typing_tool", r.typing_tool);
  v("external_script_path", r.external_script_path);
  v("custom_filler_words", r.custom_filler_words);
  v("transcribe_accelerator", r.transcribe_accelerator);
  v("ort_accelerator", r.ort_accelerator);
  v("transcribe_gpu_device", r.transcribe_gpu_device);
  v("extra_recording_buffer_ms", r.extra_recording_buffer_ms);
  v("vad_enabled", r.vad_enabled);
  v("overlay_style", r.overlay_style);
  v("local_llm_model_path", r.local_llm_model_path);
  v("enabled_dictionary_packs", r.enabled_dictionary_packs);
  v("task_models", r.task_models);
  v("transform_reasoning", r.transform_reasoning);
  v("cleanup_writing_mode", r.cleanup_writing_mode);
  v("cleanup_muted_rules", r.cleanup_muted_rules);
  v("field_auto_jump", r.field_auto_jump);
  v("field_next_commands", r.field_next_commands);
  v("field_previous_commands", r.field_previous_commands);
  v("punctuation_mode", r.punctuation_mode);
  v("voice_layout_commands", r.voice_layout_commands);
  v("review_instant_apply", r.review_instant_apply);
  v("usage_counts_enabled", r.usage_counts_enabled);
}

}  // namespace murmex::settings::detail
