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

}  // namespace
}  // namespace murmex
