#include "engines/features/fast_log.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace murmex::engines {
namespace {

// Distance in units in the last place between two floats of the same sign.
std::int64_t ulps(float a, float b) {
  std::int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  if ((ia < 0) != (ib < 0)) return a == b ? 0 : std::numeric_limits<std::int32_t>::max();
  return std::abs(static_cast<std::int64_t>(ia) - ib);
}

TEST(FastLog, WithinTwoUlpsOfTheExactLogarithm) {
  // Every range the energies reach, on a fine geometric grid, plus values near 1
  // where the logarithm is small and relative accuracy is hardest.
  std::vector<float> values;
  for (double x = 1e-10; x < 1e12; x *= 1.0007) values.push_back(static_cast<float>(x));
  for (float x = 0.99f; x < 1.01f; x = std::nextafter(x, 2.0f)) values.push_back(x);
  std::vector<float> logs = values;
  log_in_place(logs);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto exact = static_cast<float>(std::log(static_cast<double>(values[i])));
    if (exact == 0.0f) {
      EXPECT_EQ(logs[i], 0.0f);
      continue;
    }
    ASSERT_LE(ulps(logs[i], exact), 2) << values[i] << ": " << logs[i] << " against " << exact;
  }
  EXPECT_EQ(logs[0], static_cast<float>(std::log(1e-10)));
}

TEST(FastLog, ValuesOutsideThePlainRangeFollowTheLibrary) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values{1.0f, inf, 0.0f, 1e-40f, -1.0f, 2.0f, 4.0f, 8.0f, std::numeric_limits<float>::quiet_NaN()};
  log_in_place(values);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], inf);
  EXPECT_EQ(values[2], -inf);
  EXPECT_FLOAT_EQ(values[3], std::log(1e-40f));
  EXPECT_TRUE(std::isnan(values[4]));
  EXPECT_FLOAT_EQ(values[7], std::log(8.0f));
  EXPECT_TRUE(std::isnan(values[8]));
}

}  // namespace
}  // namespace murmex::engines
