#include "platform/process_launcher.h"

namespace murmex::platform {

Status check_program_arguments(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].find('\0') != std::string::npos)
      return make_error("Refusing to run a program with a NUL character in argument {}: it would arrive cut short there",
                        i + 1);
  }
  return {};
}

bool is_bare_program_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Both separators: a name must mean the same thing on every system.
  return name.find_first_of("/\\:") == std::string_view::npos;
}

bool is_openable_uri(std::string_view uri) {
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon < 2 || !is_alpha(uri[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = uri[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  for (char c : uri) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace murmex::platform
