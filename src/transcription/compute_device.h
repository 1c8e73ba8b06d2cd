// The compute device a speech-library model loads on: the back end and GPU
// index from the settings or from the command line's device index, and the
// accelerator preference of the ONNX engines.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "engines/native/backends.h"
#include "settings/app_settings.h"

namespace murmex {
class AppHandle;
}

namespace murmex::transcription {

// The back end asked of the speech library.
enum class TranscribeBackend { Auto, Cpu, CpuAccel, Metal, Vulkan, Cuda };
// The number the library takes for it.
std::uint32_t native_backend_number(TranscribeBackend backend);
// Its number as the speech library's model loader takes a back-end setting
// (0 auto, 1 cpu, 2 any GPU, 3 metal, 4 vulkan, 5 cuda).
std::uint32_t backend_setting_number(TranscribeBackend backend);
// "Auto", "Cpu", ... as the load log prints it.
std::string_view backend_name(TranscribeBackend backend);


TranscribeBackend resolve_transcribe_backend(settings::TranscribeAcceleratorSetting setting,
                                             const engines::native::TranscribeLibrary& library);
// The GPU device for the stored index: 0 unless the setting is gpu and a GPU
// device with that index is still listed. `devices` is read only when needed.
std::int32_t resolve_stored_gpu_device(settings::TranscribeAcceleratorSetting setting, std::int32_t stored,
                                       const engines::native::TranscribeLibrary& library);
// The back end and GPU device for a device index printed by --list-devices.
Result<std::pair<TranscribeBackend, std::int32_t>> resolve_cli_device(
    std::uint64_t index, std::span<const engines::native::BackendDevice> devices);

// Logs the speech library's preference and sets the ONNX engines' accelerator.
void apply_accelerator_settings(const AppHandle& app);

}  // namespace murmex::transcription
