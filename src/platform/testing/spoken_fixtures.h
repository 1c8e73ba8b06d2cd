// Speech the build spoke for the tests: a set of texts declared with
// murmex_spoken_fixtures (cmake/murmex.cmake), each made once at build time on
// the build machine, read back here by the Linux and Windows test programs
// alike (a Windows one cannot start the build machine's programs).
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace murmex::test_support {

// The file of the set `set` that holds `text` spoken. An error says when the
// set was not built or does not hold the text (it names the CMake call to add
// it to).
Result<std::filesystem::path> spoken_fixture(std::string_view set, std::string_view text);

}  // namespace murmex::test_support
