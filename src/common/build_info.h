// Facts fixed when the program was built.
#pragma once

#include <string_view>

namespace murmex::build_info {

// The program's version, "major.minor.patch".
std::string_view version();
// Whether the web views carry their developer tools: in debug builds only.
bool developer_tools();

}  // namespace murmex::build_info
