// The speech library's back ends and compute devices, its log lines routed
// into the application log, and the start-up step that ties them together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/native/transcribe_library.h"

namespace murmex::engines::native {

// Longest list the bridge copies out of the library (devices, languages,
// segments, words, tokens); a larger count is cut here with a warning.
inline constexpr std::size_t kMaxNativeListLength = std::size_t{1} << 20;

struct BackendDevice {
  std::optional<std::uint32_t> index;  // where it was fetched; always set in lists built here
  std::string name;
  std::string description;
  std::string kind;  // "cpu", "cuda", "metal", "vulkan", "accel", ...
  std::optional<std::string> identifier;
  std::uint64_t total_memory = 0;
  std::uint64_t other_memory = 0;
  std::uint32_t device_type = 0;  // 0 to 3; 4 for anything else
};

// The fields of a device record as the bridge keeps them.
BackendDevice decode_backend_device(const transcribe_backend_device& record, std::uint32_t index);

// The compute devices in index order; a device the library cannot describe is
// left out (its index stays unused).
std::vector<BackendDevice> list_backend_devices(const TranscribeLibrary& library);

// The library's back-end number for the program's back-end setting (0 auto,
// 1 cpu, 2 any GPU, 3 metal, 4 vulkan, 5 cuda); nothing for other values.
std::optional<std::uint32_t> library_backend_for_setting(std::uint32_t setting);

// Whether the library can host a model on a back end (library numbering).
bool backend_available(const TranscribeLibrary& library, std::uint32_t library_backend);

// The callback registered with the library: level 1 info, 2 warn, 3 error,
// 4 debug, 5 info, other levels dropped; debug lines dropped too unless content
// logging is on; trailing line feeds removed. It never lets a failure travel
// back into the library.
void native_log_callback(std::uint32_t level, const char* text, void* user_data);

// The start-up step, once per process before any model load: routes the
// library's log lines, starts its back ends and lists the devices (logged).
// A failed start is logged as a warning; the devices are then empty.
std::vector<BackendDevice> init_transcribe_cpp_backends(const TranscribeLibrary& library);

// A count the library reported, as a list length: nothing for 0 or less,
// at most kMaxNativeListLength (warned about under `what`).
std::size_t native_list_length(std::int64_t count, const char* what);

}  // namespace murmex::engines::native
