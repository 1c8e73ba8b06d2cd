// Where the system back end finds the Chinese script conversion data (the
// converter library's configurations and dictionaries).
#pragma once

#include <filesystem>

namespace murmex::platform {

// Linux: the system's copy, installed beside the library (Debian's
// libopencc-data). Windows has no system copy: the program's resource folder
// ("resources/opencc").
std::filesystem::path script_conversion_data_folder();

}  // namespace murmex::platform
