// How an expanded transcript becomes delivery steps: jumps to the first field
// of each inserted phrase that has fields, the phrase ids to count, the text
// that goes onto the clipboard, and the text and jump segments themselves.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "text/phrase_expansion.h"

namespace murmex::delivery {

// One step of delivery: a non-empty text, or a field jump.
struct PasteSegment {
  std::variant<std::string, text::FieldJumpDirection> step;
  bool is_text() const { return step.index() == 0; }
  bool operator==(const PasteSegment&) const = default;
};

// After every inserted phrase with n >= 1 fields, a jump to its first field;
// the text dictated after it then starts without the separating white space.
text::PhraseExpansion insert_auto_field_jumps(text::PhraseExpansion pieces);
// The ids of inserted phrases in piece order, repeats included.
std::vector<std::int64_t> collect_inserted_phrase_ids(const text::PhraseExpansion& pieces);
// All texts in order; jumps add nothing.
std::string join_expansion_text(const text::PhraseExpansion& pieces);
// Consecutive text pieces form one segment; only a jump separates segments.
std::vector<PasteSegment> build_paste_segments(const text::PhraseExpansion& pieces);

}  // namespace murmex::delivery
