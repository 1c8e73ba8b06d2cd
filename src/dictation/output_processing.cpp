#include "dictation/output_processing.h"

#include "settings/settings_service.h"

namespace murmex::dictation {

std::string effective_language(const DictationServices& services, const settings::AppSettings& settings) {
  const std::string model_id = services.transcription->current_model_id().value_or(settings.selected_model);
  const auto model = services.models(model_id);
  return model ? services.transcription->resolve_language_for_model(settings.selected_language, *model)
               : settings.selected_language;
}

std::optional<std::string> post_process_with_llm(const settings::AppSettings&, std::string_view) {
  return std::nullopt;
}

ProcessedOutput process_transcription_output(const AppHandle& app, const DictationServices& services,
                                             std::string_view transcript, bool post_process,
                                             const std::filesystem::path& data_dir) {
  return process_transcription_output(services, settings::get_settings(app), transcript, post_process, data_dir);
}

ProcessedOutput process_transcription_output(const DictationServices& services,
                                             const settings::AppSettings& settings, std::string_view transcript,
                                             bool post_process, const std::filesystem::path& data_dir) {
  ProcessedOutput out{std::string(transcript), std::nullopt, std::nullopt};

  out.final_text = text::convert_to_script(text::script_variant_for_language(effective_language(services, settings)),
                                           std::move(out.final_text), data_dir);

  if (post_process) {
    // Nothing comes back in this edition, so nothing counts as post-processed.
    if (auto processed = post_process_with_llm(settings, out.final_text)) out.final_text = std::move(*processed);
    return out;
  }
  if (out.final_text != transcript) out.post_processed_text = out.final_text;
  return out;
}

}  // namespace murmex::dictation
