// The settings record: every persisted user preference in one value, read
// fresh from the store by every reader and written back whole by every writer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/bindings.h"
#include "settings/enums.h"
#include "settings/post_process.h"
#include "brand/writing_mode.h"

namespace murmex::json {
struct RecordSpec;
}

namespace murmex::settings {

// Current value of `settings_schema_version`.
inline constexpr std::uint32_t kSchemaVersion = 2;
// Model id that an older store without `selected_model` meant.
inline constexpr const char* kLegacyDefaultModel = "brisko-computer/parakeet-tdt-0.6b-v3-gguf";

// Field order is the declaration order that the writers, the array form of
// the reader and the type description follow. Keep it.
struct AppSettings {
  std::uint32_t settings_schema_version = kSchemaVersion;
  BindingMap bindings;
  bool push_to_talk = false;
  bool audio_feedback = false;
  float audio_feedback_volume = 1.0f;
  SoundTheme sound_theme = SoundTheme::Marimba;
  bool start_hidden = false;
  bool autostart_enabled = false;
  bool update_checks_enabled = true;
  bool show_whats_new_on_update = true;
  std::string whats_new_last_seen_version;
  std::string selected_model;
  bool onboarding_completed = false;
  bool always_on_microphone = false;
  std::optional<std::string> selected_microphone;
  std::optional<std::string> clamshell_microphone;
  std::optional<std::string> selected_output_device;
  bool translate_to_english = false;
  std::string selected_language = "auto";
  OverlayPosition overlay_position = OverlayPosition::Bottom;
  bool debug_mode = false;
  LogLevel log_level = LogLevel::Info;
  bool log_content = false;
  std::vector<std::string> custom_words;
  ModelUnloadTimeout model_unload_timeout = ModelUnloadTimeout::Min5;
  double word_correction_threshold = 0.18;
  std::uint64_t history_limit = 5;
  RecordingRetentionPeriod recording_retention_period = RecordingRetentionPeriod::PreserveLimit;
  PasteMethod paste_method = PasteMethod::Direct;
  bool experimental_field_streaming = true;
  std::uint64_t field_stream_throttle_ms = 100;
  std::uint64_t field_stream_char_delay_ms = 8;
  LiveTypingMode live_typing = LiveTypingMode::Smooth;
  StreamLatency stream_latency = StreamLatency::Balanced;
  bool experimental_typed_expander = true;
  bool typed_expander_sound = true;
  ClipboardHandling clipboard_handling = ClipboardHandling::DontModify;
  bool auto_submit = false;
  AutoSubmitKey auto_submit_key = AutoSubmitKey::Enter;
  bool post_process_enabled = false;
  bool selection_review_enabled = true;
  std::string post_process_provider_id = "openai";
  std::vector<PostProcessProvider> post_process_providers;
  SecretMap post_process_api_keys;
  ModelMap post_process_models;
  std::vector<LLMPrompt> post_process_prompts;
  std::optional<std::string> post_process_selected_prompt_id;
  bool mute_while_recording = false;
  bool append_trailing_space = false;
  std::string app_language;
  bool experimental_enabled = false;
  bool lazy_stream_close = false;
  KeyboardImplementation keyboard_implementation = KeyboardImplementation::BriskoKeys;
  bool show_tray_icon = true;
  std::uint64_t paste_delay_ms = 60;
  TypingTool typing_tool = TypingTool::Auto;
  std::optional<std::string> external_script_path;
  std::optional<std::vector<std::string>> custom_filler_words;
  TranscribeAcceleratorSetting transcribe_accelerator = TranscribeAcceleratorSetting::Auto;
  OrtAcceleratorSetting ort_accelerator = OrtAcceleratorSetting::Auto;
  std::int32_t transcribe_gpu_device = -1;
  std::uint64_t extra_recording_buffer_ms = 0;
  bool vad_enabled = true;
  OverlayStyle overlay_style = OverlayStyle::Live;
  std::string local_llm_model_path;
  std::vector<std::string> enabled_dictionary_packs;
  std::map<std::string, std::string> task_models;
  bool transform_reasoning = false;
  brand::WritingMode cleanup_writing_mode = brand::WritingMode::ClinicalNote;
  std::vector<std::string> cleanup_muted_rules;
  bool field_auto_jump = false;
  std::vector<std::string> field_next_commands;
  std::vector<std::string> field_previous_commands;
  DictationPunctuation punctuation_mode = DictationPunctuation::Auto;
  bool voice_layout_commands = true;
  bool review_instant_apply = true;
  bool usage_counts_enabled = true;

  bool operator==(const AppSettings&) const = default;
};

// The JSON field table of the record (fields.cpp): its keys in declaration
// order and the value each field takes when its key is absent.
const json::RecordSpec& json_fields(const AppSettings*);

// The running program's version ("0.9.3").
const char* program_version();

// A fresh record: the eight default bindings, the default providers, keys,
// models, prompt and field commands, the brand's writing mode and the
// preferred interface language. Builds everything anew on each call.
AppSettings get_default_settings(const platform::LocaleService& locale);

// The default interface language: the first preferred UI language with "_"
// replaced by "-", or "en" when the query fails or gives nothing.
std::string default_app_language(const platform::LocaleService& locale);

}  // namespace murmex::settings
