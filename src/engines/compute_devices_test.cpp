// The compute choices offered to the settings page.
#include "engines/compute_devices.h"

#include <gtest/gtest.h>

namespace murmex::engines {
namespace {

using native::BackendDevice;

BackendDevice device(std::uint32_t index, std::string name, std::string description, std::string kind,
                     std::uint64_t memory) {
  BackendDevice d;
  d.index = index;
  d.name = std::move(name);
  d.description = std::move(description);
  d.kind = std::move(kind);
  d.total_memory = memory;
  return d;
}

TEST(AvailableAccelerators, ListsTheGpusUnderTheirEnumerationIndexOnce) {
  GpuDeviceCache cache;
  int enumerations = 0;
  auto enumerate = [&] {
    ++enumerations;
    return std::vector<BackendDevice>{device(0, "CPU", "", "cpu", 1),
                                      device(1, "Vulkan0", "", "vulkan", 8589934592ull),
                                      device(2, "NPU", "npu", "accel", 1),
                                      device(3, "CUDA0", "GeForce", "cuda", (3ull << 20) + 12345)};
  };
  const AvailableAccelerators expected{
      {"auto", "cpu", "gpu"}, {"cpu"}, {{1, "Vulkan0", 8192}, {3, "GeForce", 3}}};
  EXPECT_EQ(get_available_accelerators(cache, enumerate), expected);
  EXPECT_EQ(get_available_accelerators(cache, [] { return std::vector<BackendDevice>{}; }), expected);
  EXPECT_EQ(enumerations, 1);

  GpuDeviceCache cpu_only;
  auto only_cpu = get_available_accelerators(cpu_only, [] { return std::vector{device(0, "CPU", "", "cpu", 1)}; });
  EXPECT_TRUE(only_cpu.gpu_devices.empty());
  EXPECT_EQ(only_cpu.transcribe, (std::vector<std::string>{"auto", "cpu", "gpu"}));
}

}  // namespace
}  // namespace murmex::engines
