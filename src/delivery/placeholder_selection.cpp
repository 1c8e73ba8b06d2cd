#include "delivery/placeholder_selection.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "common/unicode.h"

namespace murmex::delivery {

using platform::RangeEndpoint;
using platform::UiaTextRange;

std::string describe(const Outcome& outcome) {
  if (outcome.kind == Outcome::Kind::NoField) return "NoField";
  return fmt::format("Selected {{ field_chars: {} }}", outcome.field_chars);
}

std::string uia_call_error(std::string_view call, platform::UiaStatus status) {
  return fmt::format("{}: 0x{:08x}", call, status);
}

Result<std::unique_ptr<UiaTextRange>> caret_range(const TextPatterns& patterns) {
  // Failures here only lead on to the next way of finding the caret.
  if (auto selection = patterns.pattern.selection(); selection.ok() && !selection->empty() && selection->front())
    return std::move(selection->front());
  if (patterns.pattern2) {
    if (auto caret = patterns.pattern2->caret_range(); caret.ok() && *caret) return std::move(*caret);
  }
  return Error{"no caret or selection"};
}

Result<std::unique_ptr<UiaTextRange>> text_range_for(const TextPatterns& patterns, RangeScope scope) {
  auto document = patterns.pattern.document_range();
  if (!document.ok()) return Error{uia_call_error("DocumentRange", document.error())};
  if (!*document) return Error{uia_call_error("DocumentRange", 0)};
  std::unique_ptr<UiaTextRange> range = std::move(*document);
  if (scope == RangeScope::WholeDocument) return range;
  auto caret = caret_range(patterns);
  if (!caret.ok()) return std::move(caret).take_error();
  auto moved = scope == RangeScope::AfterCaret
                   ? range->move_endpoint_by_range(RangeEndpoint::Start, **caret, RangeEndpoint::End)
                   : range->move_endpoint_by_range(RangeEndpoint::End, **caret, RangeEndpoint::Start);
  if (!moved.ok()) return Error{uia_call_error("MoveEndpointByRange", moved.error())};
  return range;
}

Result<std::u32string> read_range_text(const TextPatterns& patterns, RangeScope scope, std::size_t max_chars) {
  auto range = text_range_for(patterns, scope);
  if (!range.ok()) return std::move(range).take_error();
  auto text = (*range)->get_text(static_cast<std::int32_t>(std::min<std::size_t>(max_chars, INT_MAX)));
  if (!text.ok()) return Error{uia_call_error("GetText", text.error())};
  return unicode::utf16_to_code_points(*text);
}

Result<Outcome> select_placeholder_range(const TextPatterns& patterns, RangeScope scope, std::u32string_view text,
                                         text::FieldMarker marker) {
  auto [start, end] = marker;
  if (start >= end || end > text.size()) return Outcome::no_field();
  std::u32string_view needle = text.substr(start, end - start);
  // Which of the equal occurrences (counted from the start of the scope) is
  // the chosen one: the control's search meets them in the same order.
  std::size_t k = 0;
  bool found = false;
  for (std::size_t at = text.find(needle); at != std::u32string_view::npos; at = text.find(needle, at + needle.size())) {
    if (at == start) {
      found = true;
      break;
    }
    if (at > start) break;
    ++k;
  }
  if (!found) return Outcome::no_field();

  auto range = text_range_for(patterns, scope);
  if (!range.ok()) return std::move(range).take_error();
  std::u16string needle16 = unicode::code_points_to_utf16(needle);
  for (std::size_t i = 0;; ++i) {
    auto hit = (*range)->find_text(needle16, false, false);
    if (!hit.ok() || !*hit) return Outcome::no_field();
    if (i == k) {
      auto selected = (*hit)->select();
      if (!selected.ok()) return Error{uia_call_error("Select", selected.error())};
      return Outcome::selected(end - start);
    }
    auto moved = (*range)->move_endpoint_by_range(RangeEndpoint::Start, **hit, RangeEndpoint::End);
    if (!moved.ok()) return Error{uia_call_error("MoveEndpointByRange", moved.error())};
  }
}

}  // namespace murmex::delivery
