#include "common/number_parse.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

#include "common/ascii.h"

namespace murmex {
namespace {

using ascii::is_digit;

template <typename T>
Parsed<T> parse_integer(std::string_view text) {
  if (text.empty()) return ParseFailure::EmptyInteger;
  bool negative = false;
  std::size_t pos = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
    if (text.size() == 1) return ParseFailure::InvalidDigit;
  }
  if (negative && !std::numeric_limits<T>::is_signed) return ParseFailure::InvalidDigit;
  // Accumulate towards the sign so the most negative value parses as well.
  T value = 0;
  bool overflow = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (!is_digit(c)) return ParseFailure::InvalidDigit;
    if (overflow) continue;  // a later non-digit still makes it an invalid digit
    const T digit = static_cast<T>(c - '0');
    if (negative) {
      if (value < (std::numeric_limits<T>::min() + digit) / 10) {
        overflow = true;
        continue;
      }
      value = static_cast<T>(value * 10 - digit);
    } else {
      if (value > (std::numeric_limits<T>::max() - digit) / 10) {
        overflow = true;
        continue;
      }
      value = static_cast<T>(value * 10 + digit);
    }
  }
  if (overflow) return negative ? ParseFailure::NegOverflow : ParseFailure::PosOverflow;
  return value;
}

// The decimal exponent of the first significant digit of a valid literal, used to
// tell an overflow from an underflow when the value does not fit a float.
long long magnitude(std::string_view digits_and_exponent) {
  long long before_point = 0;
  long long leading_zeros_after_point = 0;
  bool seen_point = false, seen_significant = false;
  std::size_t pos = 0;
  for (; pos < digits_and_exponent.size(); ++pos) {
    const char c = digits_and_exponent[pos];
    if (c == '.') {
      seen_point = true;
    } else if (is_digit(c)) {
      if (c != '0') seen_significant = true;
      if (!seen_point && seen_significant) ++before_point;
      if (seen_point && !seen_significant) ++leading_zeros_after_point;
    } else {
      break;
    }
  }
  long long exponent = 0;
  if (pos < digits_and_exponent.size()) {
    std::string_view e = digits_and_exponent.substr(pos + 1);
    const bool negative = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
    for (char c : e) {
      exponent = exponent * 10 + (c - '0');
      if (exponent > 1'000'000) break;  // far beyond any float either way
    }
    if (negative) exponent = -exponent;
  }
  return exponent + (before_point > 0 ? before_point : -leading_zeros_after_point);
}

}  // namespace

std::string_view parse_failure_text(ParseFailure failure) {
  switch (failure) {
    case ParseFailure::EmptyInteger: return "cannot parse integer from empty string";
    case ParseFailure::InvalidDigit: return "invalid digit found in string";
    case ParseFailure::PosOverflow: return "number too large to fit in target type";
    case ParseFailure::NegOverflow: return "number too small to fit in target type";
    case ParseFailure::EmptyFloat: return "cannot parse float from empty string";
    case ParseFailure::InvalidFloat: return "invalid float literal";
  }
  return "invalid number";
}

Parsed<std::int32_t> parse_i32(std::string_view text) { return parse_integer<std::int32_t>(text); }
Parsed<std::int64_t> parse_i64(std::string_view text) { return parse_integer<std::int64_t>(text); }
Parsed<std::uint64_t> parse_u64(std::string_view text) { return parse_integer<std::uint64_t>(text); }

Parsed<float> parse_f32(std::string_view text) {
  if (text.empty()) return ParseFailure::EmptyFloat;
  bool negative = false;
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  if (ascii::iequals(body, "inf") || ascii::iequals(body, "infinity")) {
    return sign * std::numeric_limits<float>::infinity();
  }
  if (ascii::iequals(body, "nan")) return std::numeric_limits<float>::quiet_NaN();

  // Digits, an optional point with digits, at least one digit in all, then an
  // optional exponent with at least one digit. from_chars accepts more than this
  // (a "nan(...)" payload, for one), so the grammar is checked first.
  std::size_t pos = 0, digits = 0;
  while (pos < body.size() && is_digit(body[pos])) ++pos, ++digits;
  if (pos < body.size() && body[pos] == '.') {
    ++pos;
    while (pos < body.size() && is_digit(body[pos])) ++pos, ++digits;
  }
  if (digits == 0) return ParseFailure::InvalidFloat;
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) ++pos;
    std::size_t exponent_digits = 0;
    while (pos < body.size() && is_digit(body[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return ParseFailure::InvalidFloat;
  }
  if (pos != body.size()) return ParseFailure::InvalidFloat;

  float value = 0.0f;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Subnormal floats are still in range of a double; beyond that only the
    // direction matters.
    double wide = 0.0;
    const auto [wide_end, wide_ec] = std::from_chars(body.data(), body.data() + body.size(), wide);
    if (wide_ec == std::errc() && wide_end == body.data() + body.size()) return sign * static_cast<float>(wide);
    return magnitude(body) > 0 ? sign * std::numeric_limits<float>::infinity() : sign * 0.0f;
  }
  if (ec != std::errc() || end != body.data() + body.size()) return ParseFailure::InvalidFloat;
  return sign * value;
}

}  // namespace murmex
