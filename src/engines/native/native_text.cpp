#include "engines/native/native_text.h"

#include <cstring>

#include <fmt/core.h>

#include "common/unicode.h"
#include "common/utf8_path.h"

namespace murmex::engines::native {

std::string native_text(const char* text) {
  if (text == nullptr) return {};
  return unicode::decode_utf8_lossy(std::string_view(text, std::strlen(text)));
}

std::optional<std::string> native_optional_text(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return native_text(text);
}

NativeResult<std::string> to_native_string(std::string_view text) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return TranscribeCppError(TranscribeCppErrorKind::InteriorNul,
                              fmt::format("nul byte found in provided data at position: {}", nul));
  }
  return std::string(text);
}

NativeResult<std::string> path_to_native_string(const std::filesystem::path& path) {
  // Where paths are bytes (here) they may be anything; where they are UTF-16
  // (Windows) the conversion fails on unpaired surrogates.
  std::u8string utf8;
  bool converted = true;
  try {
    utf8 = path.u8string();
  } catch (const std::exception&) {
    converted = false;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  if (!converted || !unicode::is_valid_utf8(bytes)) {
    return TranscribeCppError(TranscribeCppErrorKind::InvalidArgument,
                              fmt::format("non-UTF-8 path: {}", unicode::decode_utf8_lossy(utf8_path(path))));
  }
  return to_native_string(bytes);
}

}  // namespace murmex::engines::native
