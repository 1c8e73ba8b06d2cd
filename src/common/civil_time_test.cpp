#include "common/civil_time.h"

#include <gtest/gtest.h>

namespace murmex::civil {
namespace {

TEST(CivilTime, DatesRoundTripAcrossLeapYearsAndTheEpoch) {
  struct Case {
    Date date;
    std::int64_t days;
  };
  const Case cases[] = {
      {{1970, 1, 1}, 0},        {{1969, 12, 31}, -1},    {{2000, 2, 29}, 11016},
      {{2000, 3, 1}, 11017},    {{1900, 3, 1}, -25508},  {{2024, 12, 31}, 20088},
      {{2025, 3, 1}, 20148},    {{1600, 1, 1}, -135140},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format_date(c.date));
    EXPECT_EQ(days_from_date(c.date), c.days);
    EXPECT_EQ(date_from_days(c.days), c.date);
  }
  // Every day of four centuries comes back as itself, one after the other.
  Date previous = date_from_days(-80000);
  for (std::int64_t d = -79999; d < 80000; ++d) {
    const Date date = date_from_days(d);
    ASSERT_EQ(days_from_date(date), d);
    ASSERT_LT(previous, date);
    previous = date;
  }
}

TEST(CivilTime, WallTimeAppliesTheOffsetAndFloorsBeforeTheEpoch) {
  // 2025-03-01 00:05:00 UTC
  const std::int64_t t = 1740787500;
  auto utc = wall_time(t, 0);
  EXPECT_EQ(format_date(utc.date), "2025-03-01");
  EXPECT_EQ(utc.hour, 0);
  EXPECT_EQ(utc.minute, 5);
  auto west = wall_time(t, -5 * 3600);  // the evening before, five hours behind
  EXPECT_EQ(format_date(west.date), "2025-02-28");
  EXPECT_EQ(west.hour, 19);
  auto east = wall_time(t, 13 * 3600 + 45 * 60);
  EXPECT_EQ(east.hour, 13);
  EXPECT_EQ(east.minute, 50);
  auto before = wall_time(-1, 0);
  EXPECT_EQ(format_date(before.date), "1969-12-31");
  EXPECT_EQ(before.hour, 23);
  EXPECT_EQ(before.second, 59);
  EXPECT_EQ(format_date(add_days({2025, 3, 1}, -1)), "2025-02-28");
  EXPECT_EQ(format_date(add_days({2024, 3, 1}, -1)), "2024-02-29");
}

}  // namespace
}  // namespace murmex::civil
