// Calendar arithmetic on the proleptic Gregorian calendar, without any time
// zone database: dates from day numbers and back, local wall time from a UTC
// instant and an offset, and the "YYYY-MM-DD" form of a date. Where the offset
// comes from is the platform's business (platform/local_time.h).
#pragma once

#include <cstdint>
#include <string>

namespace murmex::civil {

struct Date {
  std::int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  auto operator<=>(const Date&) const = default;
};

// Days since 1970-01-01 (negative before it).
std::int64_t days_from_date(const Date& date);
Date date_from_days(std::int64_t days);

// A local wall time: the date, and the seconds since local midnight.
struct WallTime {
  Date date;
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
};

// The wall time at `unix_seconds` (UTC) in a zone `utc_offset_seconds` ahead of UTC.
WallTime wall_time(std::int64_t unix_seconds, std::int32_t utc_offset_seconds);

// "YYYY-MM-DD", the year with at least four digits.
std::string format_date(const Date& date);

// The date `days` days after (or before, when negative) `date`.
Date add_days(const Date& date, std::int64_t days);

}  // namespace murmex::civil
