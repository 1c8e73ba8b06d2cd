#include "engines/native/backends.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "common/log.h"
#include "engines/native/log_targets.h"
#include "engines/native/native_text.h"

namespace murmex::engines::native {

std::size_t native_list_length(std::int64_t count, const char* what) {
  if (count <= 0) return 0;
  if (static_cast<std::uint64_t>(count) > kMaxNativeListLength) {
    LOG_WARN(kBridgeLogTarget, "The speech library reported {} {}; keeping the first {}", count, what,
             kMaxNativeListLength);
    return kMaxNativeListLength;
  }
  return static_cast<std::size_t>(count);
}

BackendDevice decode_backend_device(const transcribe_backend_device& record, std::uint32_t index) {
  BackendDevice device;
  device.index = index;
  device.name = native_text(record.name);
  device.description = native_text(record.description);
  device.kind = native_text(record.kind);
  device.identifier = native_optional_text(record.identifier);
  device.total_memory = record.total_memory;
  device.other_memory = record.other_memory;
  device.device_type = std::min<std::uint32_t>(record.device_type, 4);
  return device;
}

std::vector<BackendDevice> list_backend_devices(const TranscribeLibrary& library) {
  const TranscribeApi& api = library.api();
  std::vector<BackendDevice> devices;
  const std::int32_t first_count = api.transcribe_backend_device_count();
  devices.reserve(std::min<std::size_t>(std::max(first_count, 0), kMaxNativeListLength));
  // Asked again: the first answer only sizes the list.
  const std::size_t count = native_list_length(api.transcribe_backend_device_count(), "devices");
  for (std::size_t i = 0; i < count; ++i) {
    transcribe_backend_device record;
    std::memset(&record, 0, sizeof record);
    api.transcribe_backend_device_init(&record);
    const auto index = static_cast<std::uint32_t>(i);
    if (api.transcribe_get_backend_device(index, &record) != 0) continue;
    devices.push_back(decode_backend_device(record, index));
  }
  return devices;
}

std::optional<std::uint32_t> library_backend_for_setting(std::uint32_t setting) {
  static constexpr std::array<std::uint32_t, 6> kTable = {
      TRANSCRIBE_BACKEND_AUTO, TRANSCRIBE_BACKEND_CPU,    TRANSCRIBE_BACKEND_ANY_GPU,
      TRANSCRIBE_BACKEND_METAL, TRANSCRIBE_BACKEND_VULKAN, TRANSCRIBE_BACKEND_CUDA};
  if (setting >= kTable.size()) return std::nullopt;
  return kTable[setting];
}

bool backend_available(const TranscribeLibrary& library, std::uint32_t library_backend) {
  return library.api().transcribe_backend_available(library_backend) != 0;
}

void native_log_callback(std::uint32_t level, const char* text, void* /*user_data*/) {
  if (text == nullptr) return;
  log::Level mapped;
  switch (level) {
    case 1: mapped = log::Level::Info; break;
    case 2: mapped = log::Level::Warn; break;
    case 3: mapped = log::Level::Error; break;
    case 4: mapped = log::Level::Debug; break;
    case 5: mapped = log::Level::Info; break;
    default: return;
  }
  // The library's debug lines may quote what it heard (decoded tokens, partial
  // text): they are user content.
  if (mapped >= log::Level::Debug && !log::content_logging()) return;
  try {
    if (!log::enabled(mapped, kLibraryLogTarget)) return;
    std::string line = native_text(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    log::emit(mapped, kLibraryLogTarget, __FILE__, __LINE__, std::move(line));
  } catch (...) {
    // The library's thread must never see our failure; the line is lost.
  }
}

std::vector<BackendDevice> init_transcribe_cpp_backends(const TranscribeLibrary& library) {
  const TranscribeApi& api = library.api();
  api.transcribe_log_set(&native_log_callback, nullptr);
  if (transcribe_status status = api.transcribe_init_backends_default(); status != 0) {
    LOG_WARN(kBridgeLogTarget, "Speech library back ends failed to start: {}",
             transcribe_cpp_status_error(library, static_cast<std::uint32_t>(status), "init_backends_default")
                 .display());
    return {};
  }
  auto devices = list_backend_devices(library);
  std::vector<std::string> shown;
  shown.reserve(devices.size());
  for (const auto& d : devices) shown.push_back(fmt::format("{} ({})", d.name, d.kind));
  LOG_INFO(kBridgeLogTarget, "Speech library compute devices ({}): {}", devices.size(), fmt::join(shown, ", "));
  return devices;
}

}  // namespace murmex::engines::native
