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

// The polishing of the offline clean-up: each line trimmed with its white
// space made single spaces (carriage returns disappear), the whole text
// trimmed, no space before , ; : ! ? . ) and one after , ; : ! ? before a
// letter, a capital at the start, after a sentence end and after a line feed,
// and "I" for a lone "i".
std::string tidy_spacing_and_capitals(std::string_view text);

// The offline pipeline with the analysis given. A failed analysis is logged
// and its fixes are left out; the polishing still runs.
std::string cleanup_selection_text(const settings::AppSettings& settings, std::string_view text,
                                   grammar::GrammarAnalyzer& analyzer);

}  // namespace murmex::text
