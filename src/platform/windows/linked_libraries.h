// The libraries linked into the Windows program that other systems open by
// name at run time (see linked_libraries.cpp).
#pragma once

#include <memory>
#include <string_view>

#include "platform/dynamic_library.h"

namespace murmex::platform::windows {

// The program's own copy of the library `file_name` ("curl.dll"); null when
// it is not one of them.
std::shared_ptr<DynamicLibrary> open_linked_library(std::string_view file_name);

}  // namespace murmex::platform::windows
