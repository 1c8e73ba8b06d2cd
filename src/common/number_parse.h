// Strict decimal number parsing for text read from files: the whole text must be
// the number (no surrounding whitespace), and a failure names its reason in the
// words the error texts of model and vocabulary readers use.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/expected.h"

namespace murmex {

// Why a text is not a number. The reason texts are:
//   EmptyInteger  "cannot parse integer from empty string"
//   InvalidDigit  "invalid digit found in string"
//   PosOverflow   "number too large to fit in target type"
//   NegOverflow   "number too small to fit in target type"
//   EmptyFloat    "cannot parse float from empty string"
//   InvalidFloat  "invalid float literal"
enum class ParseFailure { EmptyInteger, InvalidDigit, PosOverflow, NegOverflow, EmptyFloat, InvalidFloat };
std::string_view parse_failure_text(ParseFailure failure);

template <typename T>
using Parsed = Expected<T, ParseFailure>;

// Decimal digits with an optional leading "+" or "-" (signed types) or an
// optional "+" (unsigned types, where "-" is an invalid digit). A sign alone is
// an invalid digit.
Parsed<std::int32_t> parse_i32(std::string_view text);
Parsed<std::int64_t> parse_i64(std::string_view text);
Parsed<std::uint64_t> parse_u64(std::string_view text);

// An optional sign, then "inf", "infinity" or "nan" (any case), or digits with an
// optional fraction ("1.", ".5") and an optional exponent ("e-3", "E+7"). Values
// beyond the range of float become infinite, values below it zero.
Parsed<float> parse_f32(std::string_view text);

}  // namespace murmex
