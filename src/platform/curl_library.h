// The HTTP client's libcurl (common/curl_library.h), loaded through the
// platform's loader on the first request.
#pragma once

#include <string>

#include "common/curl_library.h"
#include "platform/dynamic_library.h"

namespace murmex::platform {

// The system's libcurl, as the program would link it.
std::string curl_library_file_name();

// Every entry point the client calls, from `library`; an error names the
// first one it does not export.
Result<http::CurlLibrary> resolve_curl_library(const DynamicLibrary& library);

// Loads the library called `file_name` for good (see load_system_library)
// and runs libcurl's global initialisation.
Result<http::CurlLibrary> load_curl_library(const std::string& file_name);

}  // namespace murmex::platform
