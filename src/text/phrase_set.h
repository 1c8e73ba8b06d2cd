// The compiled phrase set that expansion reads (spoken aliases, spoken field
// commands, dot triggers and the labels of expansion texts) and the spoken
// punctuation commands: both belong to the phrase library, which builds the set
// and shares it read-only; tests build small ones by hand.
#pragma once

#include "phrases/phrase_set.h"
#include "phrases/trigger_words.h"

namespace murmex::text {

using phrases::PhraseSet;
using phrases::SpokenAlias;
using phrases::SpokenFieldCommand;
using phrases::SpokenPunctuation;
using phrases::TypedTrigger;
using phrases::spoken_punctuation_commands;

}  // namespace murmex::text
