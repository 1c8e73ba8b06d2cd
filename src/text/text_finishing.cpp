#include "text/text_finishing.h"

#include "settings/app_settings.h"

namespace murmex::text {

TextFinishing text_finishing_from(const settings::AppSettings& settings, std::string_view language) {
  const bool spoken_punctuation = settings.punctuation_mode == settings::DictationPunctuation::Spoken;
  TextFinishing finishing;
  finishing.cleanup = cleanup_settings_from(settings);
  finishing.script = script_variant_for_language(language);
  finishing.delivery = {spoken_punctuation || settings.voice_layout_commands, spoken_punctuation,
                        settings.field_auto_jump, settings.append_trailing_space};
  return finishing;
}

FinishedText finish_text(std::string raw, bool custom_words_in_prompt, const TextFinishing& finishing,
                         const PhraseSet& phrases) {
  FinishedText out;
  out.cleaned = clean_transcript_text(std::move(raw), finishing.cleanup, custom_words_in_prompt);
  out.converted = convert_to_script(finishing.script, out.cleaned, finishing.script_data);
  out.plan = plan_delivery(out.converted, phrases, finishing.delivery);
  return out;
}

}  // namespace murmex::text
