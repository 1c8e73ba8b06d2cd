#include "platform/cpu_count.h"

#include <sched.h>
#include <unistd.h>

namespace murmex::platform {

std::optional<unsigned> restricted_cpu_count() {
  // The calling thread's mask: threads start with the process's, and the
  // pools sized from it are made by the thread that asks.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;  // more CPUs than the set holds
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const int count = CPU_COUNT(&allowed);
  if (count <= 0 || online <= 0 || count >= online) return std::nullopt;
  return static_cast<unsigned>(count);
}

}  // namespace murmex::platform
