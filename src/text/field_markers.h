// Field markers: the places of an inserted phrase the clinician still has to
// fill in, written as a short label in square brackets ("[dose]") or as a
// blank of exactly three asterisks ("***").
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace murmex::text {

inline constexpr std::size_t kMaxFieldLabelChars = 60;

// (start, end) in characters, end exclusive.
using FieldMarker = std::pair<std::size_t, std::size_t>;

// The markers of a text in text order. A bracket field holds 1 to 60
// characters without '[' or a line break and is not followed by '(' (the form
// of a text link); a blank is a run of exactly three asterisks.
std::vector<FieldMarker> parse_field_markers(std::u32string_view text);
std::size_t count_field_markers(std::string_view utf8_text);

}  // namespace murmex::text
