#include "platform/transcribe/standin/config.h"

#include <charconv>

namespace transcribe_standin {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(separator);
    parts.push_back(trim(s.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

template <typename T>
bool parse_number(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// device = kind | name | description | identifier | total bytes | other bytes | type
bool parse_device(std::string_view value, DeviceConfig& device) {
  auto fields = split(value, '|');
  if (fields.size() != 7) return false;
  bool ok = true;
  device.kind = unescape(fields[0], ok);
  device.name = unescape(fields[1], ok);
  device.description = unescape(fields[2], ok);
  device.identifier = unescape(fields[3], ok);
  return ok && parse_number(fields[4], device.total_memory) && parse_number(fields[5], device.other_memory) &&
         parse_number(fields[6], device.device_type);
}

// log = level | text (line breaks and other bytes as escapes)
bool parse_log(std::string_view value, LogLine& line) {
  auto at = value.find('|');
  if (at == std::string_view::npos || !parse_number(trim(value.substr(0, at)), line.level)) return false;
  bool ok = true;
  line.text = unescape(trim(value.substr(at + 1)), ok);
  return ok;
}

}  // namespace

NullableText unescape(std::string_view value, bool& ok) {
  if (value == "<null>") return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
    } else if (i + 1 < value.size() && value[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < value.size() && value[i + 1] == 'x' && hex_digit(value[i + 2]) >= 0 &&
               hex_digit(value[i + 3]) >= 0) {
      out += static_cast<char>(hex_digit(value[i + 2]) * 16 + hex_digit(value[i + 3]));
      i += 3;
    } else {
      ok = false;
      return out;
    }
  }
  return out;
}

Config default_config() {
  Config config;
  config.devices.push_back(DeviceConfig{"cpu", "CPU", "Stand-in CPU", std::nullopt, 17179869184ULL, 0, 0});
  return config;
}

Config parse_config(std::string_view text) {
  Config config;
  std::size_t number = 0;
  while (!text.empty() && config.error.empty()) {
    auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    bool ok = eq != std::string_view::npos;
    std::string_view key = ok ? trim(line.substr(0, eq)) : line;
    std::string_view value = ok ? trim(line.substr(eq + 1)) : std::string_view();
    if (!ok) {
      // no '=': reported below
    } else if (key == "version") {
      config.version = unescape(value, ok);
    } else if (key == "backends_status") {
      ok = parse_number(value, config.backends_status);
    } else if (key == "device") {
      DeviceConfig device;
      ok = parse_device(value, device);
      config.devices.push_back(std::move(device));
    } else if (key == "device_count") {
      std::int32_t count = 0;
      ok = parse_number(value, count);
      config.device_count = count;
    } else if (key == "device_fail") {
      std::uint32_t index = 0;
      ok = parse_number(value, index);
      config.failing_devices.insert(index);
    } else if (key == "log") {
      LogLine log;
      ok = parse_log(value, log);
      config.init_logs.push_back(std::move(log));
    } else {
      ok = false;
    }
    if (!ok) config.error = "line " + std::to_string(number) + ": " + std::string(line);
  }
  return config;
}

}  // namespace transcribe_standin
