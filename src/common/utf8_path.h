// A path as the UTF-8 text that C libraries taking UTF-8 file names want
// (SQLite on every platform). path.string() would give the Windows ANSI code
// page there and break names outside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace murmex {

inline std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path that UTF-8 text names, whatever the system's narrow encoding is.
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace murmex
