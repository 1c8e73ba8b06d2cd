// Text at the Windows edge: the program keeps UTF-8 everywhere, the system's
// wide ("W") functions take UTF-16. Every Windows back end converts here, and
// only here, so a path with non-ASCII names survives the round trip.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::platform::windows {

// UTF-8 to UTF-16; invalid sequences become U+FFFD, as the system does.
std::wstring to_wide(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view text);

// The system's text for error code `code` (GetLastError), in UTF-8, without
// the trailing line break; "error {code}" when the system has none.
std::string system_error_text(unsigned long code);
// "{system text} (0x{code})" for a failed COM call's HRESULT.
std::string hresult_text(long result);
// "{what}: {text of GetLastError()}", read at once after the failing call.
Error last_error(std::string_view what);

}  // namespace murmex::platform::windows
