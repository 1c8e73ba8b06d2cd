// The page commands of text post-processing: typing and punctuation settings,
// the clean-up preview and analysis, the clean-up preferences and the review
// card, and the services they need as managed state.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "text/cleanup_prefs.h"
#include "text/grammar/analysis.h"
#include "text/review_commands.h"

namespace murmex::commands {

// Start-up: registers the grammar analysis over our English checker, reading
// whatever dictionary set the dictionary packs installed last (the checker's
// own dictionary until one is), and the empty pending-review slot. Returns
// the analysis in force.
std::shared_ptr<text::grammar::GrammarAnalyzer> manage_text_services(const AppHandle& app);

}  // namespace murmex::commands
