// The processors this process may run on, for libraries that size their
// worker pools from the whole machine (ONNX Runtime counts every core, also
// those a CPU affinity mask or a container's CPU set keeps the process off).
#pragma once

#include <optional>

namespace murmex::platform {

// How many processors the process may run on when that is fewer than the
// machine has online; nullopt when it may use them all, or when the system
// cannot tell (a library's own count is then right).
std::optional<unsigned> restricted_cpu_count();

}  // namespace murmex::platform
