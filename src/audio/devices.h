// The audio devices by display name: the active capture and render endpoints,
// for the settings pages' lists and for finding the configured microphone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/audio.h"

namespace murmex::audio {

// One enumerated endpoint. `index` counts the endpoints of the one direction
// from "0"; `device` lets a caller open the endpoint it found by name.
struct DeviceEntry {
  std::string index;
  std::string name;  // "Unknown" when the name cannot be read
  std::shared_ptr<platform::AudioEndpoint> device;
};

// Active capture / render endpoints in the system's order, or the host's error.
Result<std::vector<DeviceEntry>> list_input_devices(const platform::AudioHost& host);
Result<std::vector<DeviceEntry>> list_output_devices(const platform::AudioHost& host);

}  // namespace murmex::audio
