// The English spelling dictionary the grammar checker checks words against,
// with the dictionary's own suggestions, and the engine built from the
// dictionary packs the phrase library installed.
#pragma once

#include <memory>

#include "text/grammar/analysis.h"
#include "text/grammar/checker.h"

namespace murmex::text::grammar {

// The process-wide English dictionary (empty when the system has none).
std::shared_ptr<const Dictionary> english_spelling_dictionary();

// The engine of the installed dictionary set: the system dictionary with the
// enabled packs merged in, their terms as jargon and the user's custom words.
// None until a set was built, so the checker's own dictionary serves till then.
EngineSource installed_dictionary_engine();

}  // namespace murmex::text::grammar
