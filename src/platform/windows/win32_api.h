// The Windows API as the back ends of this folder include it (lean, without
// the min/max macros), and the text of a system error code.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace murmex::platform::windows {

// The system's message for `code` (GetLastError, an HRESULT), without the
// trailing line break, and the code in hex: "Access is denied. (0x5)".
std::string system_error_text(unsigned long code);
// The text of GetLastError() now.
std::string last_error_text();

}  // namespace murmex::platform::windows
