// Whether an error text from the audio system means that the system refused
// the program access to the microphone.
#pragma once

#include <string_view>

namespace murmex::audio {

// True when the lower-cased text contains "access is denied",
// "permission denied" or "0x80070005" (E_ACCESSDENIED).
bool classify_access_denied(std::string_view error_text);

}  // namespace murmex::audio
