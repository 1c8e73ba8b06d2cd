// Fatal failures: the fixed message on standard error and in the log, then a
// non-zero exit. Only for failures the program cannot run without.
#pragma once

#include <string_view>

namespace murmex {

[[noreturn]] void fatal(std::string_view message);

}  // namespace murmex
