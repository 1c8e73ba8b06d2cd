#include "engines/compute_devices.h"

namespace murmex::engines {

const std::vector<GpuDeviceOption>& GpuDeviceCache::get(const Enumerate& enumerate) {
  std::call_once(once_, [&] {
    for (const auto& device : enumerate()) {
      // CPUs and accelerator blocks are not choices of GPU.
      if (device.kind == "accel" || device.kind == "cpu" || !device.index) continue;
      devices_.push_back(GpuDeviceOption{static_cast<std::int32_t>(*device.index),
                                         device.description.empty() ? device.name : device.description,
                                         device.total_memory >> 20});
    }
  });
  return devices_;
}

AvailableAccelerators get_available_accelerators(GpuDeviceCache& cache, const GpuDeviceCache::Enumerate& enumerate) {
  return AvailableAccelerators{{"auto", "cpu", "gpu"}, {"cpu"}, cache.get(enumerate)};
}

}  // namespace murmex::engines
