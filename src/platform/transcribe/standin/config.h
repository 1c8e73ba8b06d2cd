// The stand-in library's configuration: its version text, the status of its
// back-end initialisation, its compute devices and log lines to send while the
// back ends start. Read from the file named by TRANSCRIBE_STANDIN_CONFIG, or
// else from "transcribe_standin.conf" beside the library (README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace transcribe_standin {

// A text that may stand for NULL.
using NullableText = std::optional<std::string>;

struct DeviceConfig {
  NullableText kind, name, description, identifier;
  std::uint64_t total_memory = 0;
  std::uint64_t other_memory = 0;
  std::uint32_t device_type = 0;
};

struct LogLine {
  std::uint32_t level = 1;
  NullableText text;
};

struct Config {
  NullableText version = std::string("0.1.1");
  std::int32_t backends_status = 0;
  std::vector<DeviceConfig> devices;
  std::optional<std::int32_t> device_count;  // reported instead of the list's length
  std::set<std::uint32_t> failing_devices;   // indices whose getter fails
  std::vector<LogLine> init_logs;
  std::string error;  // the first malformed line; empty when all were read
};

// One CPU device, version "0.1.1": what the stand-in has without a file.
Config default_config();
Config parse_config(std::string_view text);

// "\xNN" and "\\" escapes; "<null>" alone stands for NULL.
NullableText unescape(std::string_view value, bool& ok);

}  // namespace transcribe_standin
