// Texts across the boundary of the imported speech library: library texts are
// copied at once and decoded leniently; program texts go in as NUL-terminated
// copies and are refused when they hold a NUL byte.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engines/native/transcribe_error.h"

namespace murmex::engines::native {

// A library text as UTF-8, invalid sequences replaced by U+FFFD; NULL gives "".
std::string native_text(const char* text);
// The same, but NULL and the empty text give nothing.
std::optional<std::string> native_optional_text(const char* text);

// `text` for the library, or InteriorNul naming the position of its first NUL byte.
NativeResult<std::string> to_native_string(std::string_view text);

// A model path as the library's UTF-8 text: InvalidArgument for a path that
// is not valid UTF-8, InteriorNul for one that holds a NUL byte.
NativeResult<std::string> path_to_native_string(const std::filesystem::path& path);

}  // namespace murmex::engines::native
