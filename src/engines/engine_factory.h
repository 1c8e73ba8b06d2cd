// Makes the speech engine of a model from its files, keyed by engine type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "engines/engine_type.h"
#include "engines/speech_engine.h"

namespace murmex::engines {

namespace native {
class TranscribeLibrary;
}

// The compute device a speech-library model is loaded on: the back end as the
// program's setting numbers it (0 auto, 1 cpu, 2 any GPU, 3 metal, 4 vulkan,
// 5 cuda) and the device index.
struct NativeDevice {
  std::uint32_t backend_setting = 0;
  std::uint32_t gpu_device = 0;
};

struct EngineOptions {
  std::string model_id;  // names the model in failure texts
  // The imported speech library; without it speech-library models cannot load.
  std::shared_ptr<const native::TranscribeLibrary> library;
  // Picks the device of a speech-library model; asked only when one loads. Its
  // error is the load's error as it stands. Absent: automatic, device 0.
  std::function<Result<NativeDevice>(const native::TranscribeLibrary&)> choose_device;
};

// The engine of `type` loaded from `path` (a GGUF file or a model folder).
// Failures, a throwing loader included, come back as the load's message
// ("Failed to load parakeet model <id>: ...").
Result<std::unique_ptr<SpeechEngine>> create_engine(EngineType type, const std::filesystem::path& path,
                                                    const EngineOptions& options);

}  // namespace murmex::engines
