#include "common/number_parse.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace murmex {
namespace {

template <typename T>
std::string show(const Parsed<T>& parsed) {
  if (!parsed) return std::string(parse_failure_text(parsed.error()));
  if constexpr (std::is_floating_point_v<T>) {
    const T v = *parsed;
    if (std::isnan(v)) return "NaN";
    return std::to_string(v);
  } else {
    return std::to_string(*parsed);
  }
}

TEST(NumberParse, IntegersWithReasons) {
  struct Case {
    std::string text, i32, i64, u64;
  };
  const std::string empty = "cannot parse integer from empty string";
  const std::string digit = "invalid digit found in string";
  const std::string large = "number too large to fit in target type";
  const std::string small = "number too small to fit in target type";
  const Case cases[] = {
      {"7", "7", "7", "7"},
      {"+7", "7", "7", "7"},
      {"-3", "-3", "-3", digit},  // no sign but "+" for unsigned
      {"", empty, empty, empty},
      {"+", digit, digit, digit},
      {"-", digit, digit, digit},
      {" 7", digit, digit, digit},  // nothing is trimmed
      {"7 ", digit, digit, digit},
      {"1e3", digit, digit, digit},
      {"0x10", digit, digit, digit},
      {"2147483647", "2147483647", "2147483647", "2147483647"},
      {"2147483648", large, "2147483648", "2147483648"},
      {"-2147483648", "-2147483648", "-2147483648", digit},
      {"-2147483649", small, "-2147483649", digit},
      {"9223372036854775807", large, "9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", small, "-9223372036854775808", digit},
      {"18446744073709551615", large, large, "18446744073709551615"},
      {"18446744073709551616", large, large, large},
      {"99999999999999999999x", digit, digit, digit},  // a bad digit after an overflow is still a bad digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(parse_i32(c.text)), c.i32) << '"' << c.text << '"';
    EXPECT_EQ(show(parse_i64(c.text)), c.i64) << '"' << c.text << '"';
    EXPECT_EQ(show(parse_u64(c.text)), c.u64) << '"' << c.text << '"';
  }
}

TEST(NumberParse, Floats) {
  const std::string invalid = "invalid float literal";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"1.5", std::to_string(1.5f)},
      {"-2", std::to_string(-2.0f)},
      {"+3e-1", std::to_string(0.3f)},
      {"1.", std::to_string(1.0f)},
      {".5", std::to_string(0.5f)},
      {"1E+2", std::to_string(100.0f)},
      {"inf", std::to_string(std::numeric_limits<float>::infinity())},
      {"-Infinity", std::to_string(-std::numeric_limits<float>::infinity())},
      {"NaN", "NaN"},
      {"1e39", std::to_string(std::numeric_limits<float>::infinity())},
      {"-1e999999999", std::to_string(-std::numeric_limits<float>::infinity())},
      {"1e-999", std::to_string(0.0f)},
      {"", "cannot parse float from empty string"},
      {".", invalid},
      {"e5", invalid},
      {"1e", invalid},
      {"1e+", invalid},
      {" 1", invalid},
      {"1,5", invalid},
      {"nan(1)", invalid},
      {"0x1p3", invalid},
      {"--1", invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(show(parse_f32(c.text)), c.expected) << '"' << c.text << '"';
  // A subnormal value is kept, not flushed to zero.
  EXPECT_GT(*parse_f32("1e-40"), 0.0f);
}

}  // namespace
}  // namespace murmex
