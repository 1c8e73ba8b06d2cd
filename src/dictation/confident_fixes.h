// Applying the confident fixes of an analysis at once, without the review
// card: from the end of the text towards its start, so the offsets of the
// fixes still to come stay valid, skipping any that overlaps one applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/grammar/analysis.h"

namespace murmex::dictation {

struct AppliedFixes {
  std::string text;
  std::uint64_t applied = 0;
  bool operator==(const AppliedFixes&) const = default;
};

// `suggestions` come from the analysis of `text` itself; offsets count
// characters (code points). Never fails.
AppliedFixes apply_confident_suggestions(std::string_view text, const std::vector<text::TextSuggestion>& suggestions);

}  // namespace murmex::dictation
