#include "transcription/compute_device.h"

#include "common/log.h"
#include "engines/onnx/session.h"
#include "settings/enums.h"
#include "settings/settings_service.h"
#include "transcription/transcription_manager.h"

namespace murmex::transcription {

using engines::native::BackendDevice;
using settings::TranscribeAcceleratorSetting;

std::uint32_t native_backend_number(TranscribeBackend backend) {
  switch (backend) {
    case TranscribeBackend::Auto: return 0;
    case TranscribeBackend::Cpu: return 1;
    case TranscribeBackend::Metal: return 2;
    case TranscribeBackend::Vulkan: return 3;
    case TranscribeBackend::CpuAccel: return 4;
    case TranscribeBackend::Cuda: return 5;
  }
  return 0;
}

std::uint32_t backend_setting_number(TranscribeBackend backend) {
  switch (backend) {
    case TranscribeBackend::Auto: return 0;
    case TranscribeBackend::Cpu: return 1;
    case TranscribeBackend::CpuAccel: return 2;  // the library's "any GPU"
    case TranscribeBackend::Metal: return 3;
    case TranscribeBackend::Vulkan: return 4;
    case TranscribeBackend::Cuda: return 5;
  }
  return 0;
}

std::string_view backend_name(TranscribeBackend backend) {
  switch (backend) {
    case TranscribeBackend::Auto: return "Auto";
    case TranscribeBackend::Cpu: return "Cpu";
    case TranscribeBackend::CpuAccel: return "CpuAccel";
    case TranscribeBackend::Metal: return "Metal";
    case TranscribeBackend::Vulkan: return "Vulkan";
    case TranscribeBackend::Cuda: return "Cuda";
  }
  return "Auto";
}

TranscribeBackend resolve_transcribe_backend(TranscribeAcceleratorSetting setting,
                                             const engines::native::TranscribeLibrary& library) {
  switch (setting) {
    case TranscribeAcceleratorSetting::Auto: return TranscribeBackend::Auto;
    case TranscribeAcceleratorSetting::Cpu: return TranscribeBackend::Cpu;
    case TranscribeAcceleratorSetting::Gpu: break;
  }
  if (engines::native::backend_available(library, native_backend_number(TranscribeBackend::Cuda)))
    return TranscribeBackend::Cuda;
  if (engines::native::backend_available(library, native_backend_number(TranscribeBackend::Vulkan)))
    return TranscribeBackend::Vulkan;
  LOG_WARN(kLogTarget, "No GPU backend available for transcribe.cpp; falling back to Auto");
  return TranscribeBackend::Auto;
}

std::int32_t resolve_stored_gpu_device(TranscribeAcceleratorSetting setting, std::int32_t stored,
                                       const engines::native::TranscribeLibrary& library) {
  if (setting != TranscribeAcceleratorSetting::Gpu || stored <= 0) return 0;
  for (const BackendDevice& device : engines::native::list_backend_devices(library)) {
    if (device.index && *device.index == static_cast<std::uint32_t>(stored) && device.kind != "accel" &&
        device.kind != "cpu")
      return stored;
  }
  LOG_WARN(kLogTarget, "Stored transcribe GPU device index {} is no longer available; using auto", stored);
  return 0;
}

Result<std::pair<TranscribeBackend, std::int32_t>> resolve_cli_device(std::uint64_t index,
                                                                      std::span<const BackendDevice> devices) {
  for (const BackendDevice& device : devices) {
    if (!device.index || *device.index != index) continue;
    // The index came from --list-devices, so it fits the library's 32-bit numbering.
    const auto gpu = static_cast<std::int32_t>(index);
    if (device.kind == "cpu") return std::pair{TranscribeBackend::Cpu, 0};
    if (device.kind == "cuda") return std::pair{TranscribeBackend::Cuda, gpu};
    if (device.kind == "metal") return std::pair{TranscribeBackend::Metal, gpu};
    if (device.kind == "vulkan") return std::pair{TranscribeBackend::Vulkan, gpu};
    return make_error("Device index {} has kind '{}', which cannot host a model", index, device.kind);
  }
  return make_error("No compute device with index {} (see --list-devices)", index);
}

void apply_accelerator_settings(const AppHandle& app) {
  const settings::AppSettings settings = settings::get_settings(app);
  static constexpr std::string_view kNames[] = {"Auto", "Cpu", "Gpu"};
  LOG_INFO(kLogTarget, "transcribe.cpp accelerator preference: {} (applied on next model load)",
           kNames[static_cast<int>(settings.transcribe_accelerator)]);
  // The two enumerations share their first five values in the same order.
  engines::set_ort_accelerator(static_cast<engines::OrtAccelerator>(settings.ort_accelerator));
  LOG_INFO(kLogTarget, "ORT accelerator set to: {}", engines::accelerator_name(engines::ort_accelerator()));
}

}  // namespace murmex::transcription
