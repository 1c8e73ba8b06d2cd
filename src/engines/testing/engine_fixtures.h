// Where the generated fixture models of the engine tests are (built by
// tools/fixtures/make_engine_fixtures.py into the build tree), and small
// helpers the engine tests share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "engines/testing/tone_speech.h"

namespace murmex::engines::testing {

// Where the build put the generated fixture models, joined with `relative`.
std::filesystem::path fixture_path(std::string_view relative);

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

// The committed spoken sample: "Take two tablets daily.", 16-bit mono 16 kHz.
inline std::filesystem::path speech_sample_path() {
  return test_support::source_dir() / "tests" / "fixtures" / "speech" / "take_two_tablets.wav";
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The samples of a 16-bit PCM WAV file as floats in -1..1 (empty when the file
// has no "data" chunk); just enough for the committed samples.
inline std::vector<float> read_wav16(const std::filesystem::path& path) {
  const std::string bytes = read_bytes(path);
  std::vector<float> samples;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + pos + 4, 4);
    if (bytes.compare(pos, 4, "data") == 0) {
      const std::size_t count = std::min<std::size_t>(size, bytes.size() - pos - 8) / 2;
      for (std::size_t i = 0; i < count; ++i) {
        std::int16_t value = 0;
        std::memcpy(&value, bytes.data() + pos + 8 + 2 * i, 2);
        samples.push_back(static_cast<float>(value) / 32768.0f);
      }
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return samples;
}

// A file of little-endian float64 values.
inline std::vector<double> read_f64(const std::filesystem::path& path) {
  const std::string bytes = read_bytes(path);
  std::vector<double> values(bytes.size() / sizeof(double));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  return values;
}

}  // namespace murmex::engines::testing
