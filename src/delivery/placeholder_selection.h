// Reading the focused control's text through the accessibility tree (after
// the caret, before it, or all of it) and selecting one field marker found in
// that text. The marker is selected by its content: the control's own search
// finds it, and counting equal occurrences picks the right one. Runs only on
// the accessibility worker thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/ui_automation.h"
#include "text/field_markers.h"

namespace murmex::delivery {

enum class RangeScope { AfterCaret = 0, BeforeCaret = 1, WholeDocument = 2 };

struct Outcome {
  enum class Kind { Selected, NoField };
  Kind kind = Kind::NoField;
  std::size_t field_chars = 0;  // with Selected: the marker's length, brackets or asterisks included
  static Outcome selected(std::size_t chars) { return {Kind::Selected, chars}; }
  static Outcome no_field() { return {}; }
  bool operator==(const Outcome&) const = default;
};
// "Selected { field_chars: 7 }" or "NoField", as log records show it.
std::string describe(const Outcome& outcome);

inline constexpr std::size_t kMaxScopeChars = 200'000;

// The focused element's text patterns; the second may be absent.
struct TextPatterns {
  platform::UiaTextPattern& pattern;
  platform::UiaTextPattern2* pattern2 = nullptr;
};

// "{call}: 0x{status as eight lower-case hex digits}".
std::string uia_call_error(std::string_view call, platform::UiaStatus status);

Result<std::unique_ptr<platform::UiaTextRange>> caret_range(const TextPatterns& patterns);
Result<std::unique_ptr<platform::UiaTextRange>> text_range_for(const TextPatterns& patterns, RangeScope scope);
// The scope's text, at most `max_chars` UTF-16 units read.
Result<std::u32string> read_range_text(const TextPatterns& patterns, RangeScope scope, std::size_t max_chars);
Result<Outcome> select_placeholder_range(const TextPatterns& patterns, RangeScope scope, std::u32string_view text,
                                         text::FieldMarker marker);

}  // namespace murmex::delivery
