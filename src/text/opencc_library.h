// OpenCC as the script conversion reaches it: a table of the entry points it
// calls, filled at the first conversion. The program does not link OpenCC,
// which with its dictionary library costs every start its mapping while only
// Chinese dictations use it.
#pragma once

#include <opencc.h>

#include <string>

#include "common/result.h"
#include "platform/dynamic_library.h"

namespace murmex::text {

struct OpenccLibrary {
  decltype(&::opencc_open) open = nullptr;
  decltype(&::opencc_close) close = nullptr;
  decltype(&::opencc_convert_utf8) convert_utf8 = nullptr;
  decltype(&::opencc_convert_utf8_free) convert_utf8_free = nullptr;
  decltype(&::opencc_error) error = nullptr;
};

// The system's OpenCC, as the program would link it.
std::string opencc_library_file_name();

// Every entry point the conversion calls, from `library`; an error names the
// first one it does not export.
Result<OpenccLibrary> resolve_opencc_library(const platform::DynamicLibrary& library);

// The system's OpenCC, loaded once, on the first call, and kept until the
// process ends; a failure is kept as well.
Result<const OpenccLibrary*> opencc_library();

}  // namespace murmex::text
