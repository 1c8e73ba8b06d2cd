#include "engines/testing/engine_fixtures.h"

namespace murmex::engines::testing {

// The fixture folder is compiled into this one file only, so the build
// folder's path does not enter every test's compile command.
std::filesystem::path fixture_path(std::string_view relative) {
  return std::filesystem::path(MURMEX_ENGINE_FIXTURES) / relative;
}

}  // namespace murmex::engines::testing
