#include "platform/cpu_count.h"

#include <windows.h>

#include <bit>

namespace murmex::platform {

std::optional<unsigned> restricted_cpu_count() {
  // Within the process's processor group, as the masks are.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return std::nullopt;
  const int count = std::popcount(static_cast<unsigned long long>(process));
  const int online = std::popcount(static_cast<unsigned long long>(system));
  if (count <= 0 || count >= online) return std::nullopt;
  return static_cast<unsigned>(count);
}

}  // namespace murmex::platform
