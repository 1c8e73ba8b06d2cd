// The compute choices the settings page may offer: the speech library's and
// ONNX Runtime's accelerator settings this build can use, and the speech
// library's GPUs, enumerated once per process.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engines/native/backends.h"

namespace murmex::engines {

struct GpuDeviceOption {
  std::int32_t id = 0;  // the device's index in the library's enumeration
  std::string name;
  std::uint64_t total_vram_mb = 0;
  bool operator==(const GpuDeviceOption&) const = default;
};

struct AvailableAccelerators {
  std::vector<std::string> transcribe;
  std::vector<std::string> ort;
  std::vector<GpuDeviceOption> gpu_devices;
  bool operator==(const AvailableAccelerators&) const = default;
};

// The GPU list, made at the first call and kept: later calls (and calls that
// arrive during the first enumeration) share it.
class GpuDeviceCache {
 public:
  using Enumerate = std::function<std::vector<native::BackendDevice>()>;
  const std::vector<GpuDeviceOption>& get(const Enumerate& enumerate);

 private:
  std::once_flag once_;
  std::vector<GpuDeviceOption> devices_;
};

// Blocks while the devices are enumerated the first time: run it on the
// blocking pool.
AvailableAccelerators get_available_accelerators(GpuDeviceCache& cache, const GpuDeviceCache::Enumerate& enumerate);

}  // namespace murmex::engines
