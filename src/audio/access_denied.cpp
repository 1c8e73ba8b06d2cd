#include "audio/access_denied.h"

#include <string>

#include "common/unicode.h"

namespace murmex::audio {

bool classify_access_denied(std::string_view error_text) {
  const std::string lower = unicode::to_lower(error_text);
  for (std::string_view needle : {"access is denied", "permission denied", "0x80070005"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace murmex::audio
