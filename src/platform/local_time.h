// The machine's time zone: the offset of local civil time from UTC at a given
// instant. Local calendar dates and clock times (history titles, the days of
// the usage counts) are computed from it instead of from the process's TZ, so
// tests can set the zone and change it while the program runs.
#pragma once

#include <cstdint>

namespace murmex::platform {

class LocalTime {
 public:
  virtual ~LocalTime() = default;
  // Seconds to add to a UTC instant (Unix seconds) to get the local wall time
  // in force at that instant; daylight-saving time included.
  virtual std::int32_t utc_offset_at(std::int64_t unix_seconds) const = 0;
};

}  // namespace murmex::platform
