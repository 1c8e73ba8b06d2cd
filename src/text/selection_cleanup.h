// The clean-up the clean-up-selection hotkey applies to selected text (and the
// settings page previews): the grammar analysis' automatic fixes, then spacing
// around punctuation and capitals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/grammar/analysis.h"

namespace murmex::settings {
struct AppSettings;
}

namespace murmex::text {

// The text with each suggestion's span replaced by its first replacement.
// Suggestions that overlap one taken before them (in order of start) are
// left out, so fixes can never write over each other.
std::string apply_fixes(std::string_view text, std::vector<TextSuggestion> fixes);

// White space, punctuation spacing and capitals of the offline clean-up.
std::string tidy_spacing_and_capitals(std::string_view text);

// The offline pipeline with the analysis given; a failure anywhere in it is
// logged and leaves the text unchanged.
std::string cleanup_selection_text(const settings::AppSettings& settings, std::string_view text,
                                   grammar::GrammarAnalyzer& analyzer);

}  // namespace murmex::text
