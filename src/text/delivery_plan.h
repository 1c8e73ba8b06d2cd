// How a finished transcript becomes delivery steps: its phrases expanded,
// jumps to the first field of each inserted phrase that has fields, the
// phrase ids to count, the text that goes onto the clipboard, and the text
// and jump segments themselves. Pure: the main thread only carries the plan
// out with keystrokes and the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/phrase_expansion.h"

namespace murmex::text {

// One step of delivery: a non-empty text, or a field jump.
struct PasteSegment {
  std::variant<std::string, FieldJumpDirection> step;
  bool is_text() const { return step.index() == 0; }
  bool operator==(const PasteSegment&) const = default;
};

// After every inserted phrase with n >= 1 fields, a jump to its first field;
// the text dictated after it then starts without the separating white space.
PhraseExpansion insert_auto_field_jumps(PhraseExpansion pieces);
// The ids of inserted phrases in piece order, repeats included.
std::vector<std::int64_t> collect_inserted_phrase_ids(const PhraseExpansion& pieces);
// All texts in order; jumps add nothing.
std::string join_expansion_text(const PhraseExpansion& pieces);
// Consecutive text pieces form one segment; only a jump separates segments.
std::vector<PasteSegment> build_paste_segments(const PhraseExpansion& pieces);

struct DeliveryOptions {
  bool layout_commands = false;
  bool spoken_punctuation = false;
  // A jump to the first field of every inserted phrase with fields.
  bool field_auto_jump = false;
  // A space after the last text segment.
  bool trailing_space = false;
};

struct DeliveryPlan {
  // The expanded text with its jumps (what the phrase notice announces).
  PhraseExpansion pieces;
  std::vector<PasteSegment> segments;
  // All the text, without the trailing space: what a clipboard copy holds.
  std::string text;
  std::vector<std::int64_t> phrase_ids;
  bool has_jumps = false;
};

DeliveryPlan plan_delivery(std::string_view text, const PhraseSet& phrases, const DeliveryOptions& options);

}  // namespace murmex::text
