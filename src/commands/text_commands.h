// The page commands of text post-processing: typing and punctuation settings,
// the clean-up preview and analysis, the clean-up preferences and the review
// card, and the grammar analysis they run on.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "text/cleanup_prefs.h"
#include "text/grammar/analysis.h"
#include "text/review_commands.h"

namespace murmex::commands {

// The grammar analysis over our English checker, reading whatever dictionary
// set the dictionary packs installed last (the checker's own dictionary until
// one is).
std::shared_ptr<text::grammar::GrammarAnalyzer> grammar_analyzer();

}  // namespace murmex::commands
