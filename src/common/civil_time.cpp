#include "common/civil_time.h"

#include <fmt/format.h>

namespace murmex::civil {
namespace {

// Floor division, so instants before 1970 fall on the day before, not after.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// The era-based conversion of Howard Hinnant's date algorithms: 400-year eras
// of 146097 days, with the year starting in March so the leap day comes last.
std::int64_t days_from_date(const Date& date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (date.month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date date_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Date{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

WallTime wall_time(std::int64_t unix_seconds, std::int32_t utc_offset_seconds) {
  const std::int64_t local = unix_seconds + utc_offset_seconds;
  const std::int64_t days = floor_div(local, 86400);
  const std::int64_t in_day = local - days * 86400;
  WallTime out;
  out.date = date_from_days(days);
  out.hour = static_cast<int>(in_day / 3600);
  out.minute = static_cast<int>(in_day % 3600 / 60);
  out.second = static_cast<int>(in_day % 60);
  return out;
}

std::string format_date(const Date& date) {
  if (date.year < 0) return fmt::format("-{:04}-{:02}-{:02}", -date.year, date.month, date.day);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

Date add_days(const Date& date, std::int64_t days) { return date_from_days(days_from_date(date) + days); }

}  // namespace murmex::civil
