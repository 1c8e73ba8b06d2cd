#include "engines/testing/native_fixture.h"

#include <atomic>

#include "engines/native/backends.h"
#include "platform/dynamic_library.h"

namespace murmex::engines::native::testing {

std::shared_ptr<TranscribeLibrary> load_standin(const test_support::ScratchDir& dir, std::string_view config,
                                                bool start) {
  // A folder per copy: each copy is a library of its own, with its own state.
  static std::atomic<int> copies{0};
  const auto folder = dir / ("lib" + std::to_string(copies.fetch_add(1)));
  const auto path = test_support::install_standin(folder, config);
  auto library = TranscribeLibrary::open(*platform::system_library_loader(), path);
  if (!library) {
    ADD_FAILURE() << library.error();
    return nullptr;
  }
  if (start) (void)init_transcribe_cpp_backends(**library);
  return *library;
}

const std::shared_ptr<TranscribeLibrary>& NativeTest::use_library(std::string_view config, bool start) {
  library_ = load_standin(dir_, config, start);
  return library_;
}

const std::shared_ptr<TranscribeLibrary>& NativeTest::library() {
  if (!library_) use_library();
  return library_;
}

std::filesystem::path NativeTest::write_model(const test_support::GgufWriter& model, std::string_view name) {
  const auto path = dir_ / name;
  model.write(path);
  return path;
}

LoadedTranscribeModel NativeTest::load(const test_support::GgufWriter& model, std::uint32_t backend_setting,
                                       std::uint32_t gpu_device_index) {
  auto loaded = load_transcribe_model(library(), write_model(model), backend_setting, gpu_device_index);
  if (!loaded) {
    ADD_FAILURE() << loaded.error().display();
    return {};
  }
  return std::move(loaded).value();
}

}  // namespace murmex::engines::native::testing
