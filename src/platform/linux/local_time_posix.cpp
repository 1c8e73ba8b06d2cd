#include "platform/linux/linux_platform.h"

#include <ctime>

namespace murmex::platform::linux_desktop {

std::int32_t SystemLocalTime::utc_offset_at(std::int64_t unix_seconds) const {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // localtime_r reads the system's zone rules (and TZ) on every call, so a
  // zone change while the program runs applies to the next record.
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

}  // namespace murmex::platform::linux_desktop
