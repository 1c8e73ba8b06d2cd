#include "audio/devices.h"


namespace murmex::audio {

namespace {

Result<std::vector<DeviceEntry>> list_devices(const platform::AudioHost& host, platform::DataFlow flow) {
  auto endpoints = host.active_endpoints();
  if (!endpoints.ok()) return std::move(endpoints).take_error();
  std::vector<DeviceEntry> entries;
  for (auto& endpoint : endpoints.value()) {
    if (!endpoint || endpoint->data_flow() != flow) continue;
    auto name = endpoint->name();
    entries.push_back(DeviceEntry{std::to_string(entries.size()), name.ok() ? std::move(name).value() : "Unknown",
                                  std::move(endpoint)});
  }
  return entries;
}

}  // namespace

Result<std::vector<DeviceEntry>> list_input_devices(const platform::AudioHost& host) {
  return list_devices(host, platform::DataFlow::Capture);
}

Result<std::vector<DeviceEntry>> list_output_devices(const platform::AudioHost& host) {
  return list_devices(host, platform::DataFlow::Render);
}

}  // namespace murmex::audio
