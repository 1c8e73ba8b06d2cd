// The one way a transcript becomes what is delivered: clean-up, script
// conversion, then phrase expansion with spoken punctuation and the field
// jumps of the delivery plan. Runs off the main thread on the settings a
// dictation stopped with; the main thread only carries the plan out.
#pragma once

#include <filesystem>
#include <string>

#include "text/delivery_plan.h"
#include "text/script_conversion.h"
#include "text/transcript_cleanup.h"

namespace murmex::settings {
struct AppSettings;
}

namespace murmex::text {

// Everything the finishing reads, decoded once from a dictation's settings.
struct TextFinishing {
  CleanupSettings cleanup;
  ScriptVariant script = ScriptVariant::Unchanged;
  std::filesystem::path script_data = script_conversion_data_dir();
  DeliveryOptions delivery;
};

// The clean-up and delivery switches of `settings`, with the script of the
// transcript's effective language (see script_variant_for_language).
TextFinishing text_finishing_from(const settings::AppSettings& settings, std::string_view language);

struct FinishedText {
  // The cleaned transcript: what the history keeps as the transcription.
  std::string cleaned;
  // The cleaned transcript in the chosen script: what is delivered.
  std::string converted;
  // The delivery of `converted`.
  DeliveryPlan plan;
};

// `custom_words_in_prompt`: the engine was given the custom words already, so
// the clean-up does not correct towards them again.
FinishedText finish_text(std::string raw, bool custom_words_in_prompt, const TextFinishing& finishing,
                         const PhraseSet& phrases);

}  // namespace murmex::text
