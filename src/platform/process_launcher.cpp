#include "platform/process_launcher.h"

namespace murmex::platform {

bool is_bare_program_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Both separators: a name must mean the same thing on every system.
  return name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace murmex::platform
