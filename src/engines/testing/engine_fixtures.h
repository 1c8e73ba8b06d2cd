// Where the generated fixture models of the engine tests are (built by
// tools/fixtures/make_engine_fixtures.py into the build tree), and small
// helpers the engine tests share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/testing/log_capture.h"

namespace murmex::engines::testing {

inline std::filesystem::path fixture_path(std::string_view relative) {
  return std::filesystem::path(MURMEX_ENGINE_FIXTURES) / relative;
}

// Copies a fixture model directory into `to` (a scratch folder), so a test can
// remove or change files without touching the shared fixtures.
inline void copy_fixture_dir(std::string_view relative, const std::filesystem::path& to) {
  std::filesystem::copy(fixture_path(relative), to,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// The messages of the captured records at `level`, in order.
inline std::vector<std::string> messages_at(const log::CaptureOutput& capture, log::Level level) {
  std::vector<std::string> out;
  for (const log::Record& record : capture.records())
    if (record.level == level) out.push_back(record.message);
  return out;
}

}  // namespace murmex::engines::testing
