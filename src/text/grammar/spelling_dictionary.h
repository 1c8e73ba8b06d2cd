// The English spelling dictionary the grammar checker checks words against,
// with the dictionary's own suggestions.
#pragma once

#include <memory>

#include "text/grammar/checker.h"

namespace murmex::text::grammar {

// The process-wide English dictionary (empty when the system has none).
std::shared_ptr<const Dictionary> english_spelling_dictionary();

}  // namespace murmex::text::grammar
