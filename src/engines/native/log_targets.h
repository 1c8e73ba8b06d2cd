// Log targets of the speech-library bridge.
#pragma once

namespace murmex::engines::native {

// Lines the library itself logs.
inline constexpr const char* kLibraryLogTarget = "transcribe_cpp::logging";
// The bridge's own records.
inline constexpr const char* kBridgeLogTarget = "murmex_app_lib::engines::transcribe_cpp";

}  // namespace murmex::engines::native
