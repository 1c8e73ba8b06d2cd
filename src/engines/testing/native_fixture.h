// Tests of the speech-library bridge against the stand-in library: each test
// gets a private copy of the stand-in with a configuration of its own, loaded
// by path exactly as the program loads the real library.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "engines/native/native_model.h"
#include "platform/testing/standin.h"

namespace murmex::engines::native::testing {

// One CPU device, the binding's version.
inline constexpr std::string_view kOneCpu =
    "version = 0.1.1\ndevice = cpu | CPU | Host processor | | 17179869184 | 0 | 0\n";

// A stand-in copy with `config`, loaded; with `start` its back ends are
// started through the program's start-up step.
std::shared_ptr<TranscribeLibrary> load_standin(const test_support::ScratchDir& dir, std::string_view config,
                                                bool start = true);

class NativeTest : public ::testing::Test {
 protected:
  // Loads the stand-in with `config` (replacing one loaded before).
  const std::shared_ptr<TranscribeLibrary>& use_library(std::string_view config = kOneCpu, bool start = true);
  const std::shared_ptr<TranscribeLibrary>& library();

  // Writes `model` as `name` in the test's folder.
  std::filesystem::path write_model(const test_support::GgufWriter& model, std::string_view name = "model.gguf");
  // Loads `model` on the CPU (the test fails when that fails).
  LoadedTranscribeModel load(const test_support::GgufWriter& model, std::uint32_t backend_setting = 1,
                             std::uint32_t gpu_device_index = 0);

  test_support::ScratchDir dir_{"murmex_native"};
  std::shared_ptr<TranscribeLibrary> library_;
};

}  // namespace murmex::engines::native::testing
