#include "common/number_format.h"

#include <chrono>

#include <gtest/gtest.h>

namespace murmex {
namespace {

TEST(FormatDuration, PrintsTheLargestFittingUnit) {
  using namespace std::chrono;
  EXPECT_EQ(format_duration(nanoseconds(0)), "0ns");
  EXPECT_EQ(format_duration(nanoseconds(999)), "999ns");
  EXPECT_EQ(format_duration(microseconds(250)), "250µs");
  EXPECT_EQ(format_duration(microseconds(1500)), "1.5ms");
  EXPECT_EQ(format_duration(nanoseconds(12'000'345)), "12.000345ms");
  EXPECT_EQ(format_duration(seconds(2)), "2s");
}

TEST(FormatDuration, FixedDecimalsRoundWithinTheChosenUnit) {
  using namespace std::chrono;
  struct Case {
    nanoseconds duration;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {milliseconds(1250), 2, "1.25s"},
      {nanoseconds(1'255'000'000), 2, "1.26s"},    // half up
      {nanoseconds(1'254'999'999), 2, "1.25s"},
      {milliseconds(3), 2, "3.00ms"},
      {nanoseconds(999'999'999), 2, "1000.00ms"},  // the unit is chosen before rounding
      {nanoseconds(12'500), 2, "12.50µs"},
      {nanoseconds(7), 2, "7.00ns"},
      {nanoseconds(0), 2, "0.00ns"},
      {seconds(90), 0, "90s"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_duration_fixed(c.duration, c.decimals), c.text) << c.text;
}

}  // namespace
}  // namespace murmex
