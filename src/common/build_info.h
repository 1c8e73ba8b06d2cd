// Facts fixed when the program was built.
#pragma once

#include <string_view>

namespace murmex::build_info {

// The program's version, "major.minor.patch".
std::string_view version();
// The source tree the program was built from; for tests and benchmarks that
// read shipped resources beside the sources.
std::string_view source_dir();
// Whether the web views carry their developer tools: in debug builds only.
bool developer_tools();

}  // namespace murmex::build_info
