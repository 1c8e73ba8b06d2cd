// Loading ONNX Runtime on first use: what a missing, foreign or too old library
// gives, and that the real one serves the C++ API afterwards.
#include "onnx_runtime/runtime.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "onnx_runtime/ort_env.h"
#include "platform/dynamic_library.h"
#include "platform/sim/sim_dynamic_library.h"
#include "platform/testing/child_process.h"

namespace murmex::onnx_runtime {
namespace {

using test_support::ScratchDir;
using ::testing::HasSubstr;

// A library that answers OrtGetApiBase but serves no API of the version asked
// for, as an older runtime does.
const OrtApi* ORT_API_CALL no_api(uint32_t) NO_EXCEPTION { return nullptr; }
const char* ORT_API_CALL old_version() NO_EXCEPTION { return "1.2.0"; }
const OrtApiBase* ORT_API_CALL old_api_base() NO_EXCEPTION {
  static const OrtApiBase base{no_api, old_version};
  return &base;
}
OrtStatus* ORT_API_CALL append_cpu(OrtSessionOptions*, int) { return nullptr; }

// An absolute path that names nothing, on every system.
std::filesystem::path fake_runtime_path(const char* name) {
  return test_support::nowhere_path(std::string("/lib/") + name);
}

TEST(OpenRuntime, RefusesWhatIsNotAUsableRuntime) {
  platform::sim::SimDynamicLibraryLoader loader;
  loader.add_library(fake_runtime_path("libother.so"), {{"something_else", reinterpret_cast<void*>(&append_cpu)}});
  loader.add_library(fake_runtime_path("libcpu_only.so"),
                     {{"OrtSessionOptionsAppendExecutionProvider_CPU", reinterpret_cast<void*>(&append_cpu)}});
  loader.add_library(fake_runtime_path("libold.so"),
                     {{"OrtGetApiBase", reinterpret_cast<void*>(&old_api_base)},
                      {"OrtSessionOptionsAppendExecutionProvider_CPU", reinterpret_cast<void*>(&append_cpu)}});
  struct Case {
    std::string path;
    std::string expected;
  };
  const auto shown = [&](const char* name) { return fake_runtime_path(name).string(); };
  const Case cases[] = {
      {shown("missing.so"),
       "ONNX Runtime could not be loaded: cannot load library " + shown("missing.so") + ": no such file"},
      {"libonnxruntime.so",
       "ONNX Runtime could not be loaded: cannot load library libonnxruntime.so: not an absolute path"},
      {shown("libother.so"),
       "ONNX Runtime could not be loaded: " + shown("libother.so") + " is not an ONNX Runtime library"},
      {shown("libcpu_only.so"),
       "ONNX Runtime could not be loaded: " + shown("libcpu_only.so") + " is not an ONNX Runtime library"},
      {shown("libold.so"), "ONNX Runtime could not be loaded: " + shown("libold.so") +
                               " (version 1.2.0) does not provide API version " + std::to_string(ORT_API_VERSION)},
  };
  for (const Case& c : cases) {
    Result<OpenedRuntime> opened = open_runtime(loader, c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error(), c.expected);
  }
}

TEST(OpenRuntime, TheRuntimeTheProgramIsBuiltAgainstServesItsApi) {
  // Loaded for the process first, as the program keeps it: the handle opened
  // below then never unloads the library when it is dropped (the thread
  // sanitizer's suppressions for the library do not allow an unload).
  ASSERT_TRUE(load_runtime());
  Result<OpenedRuntime> opened = open_runtime(*platform::system_library_loader(), runtime_library_path());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_NE(opened->api, nullptr);
  OrtMemoryInfo* info = nullptr;
  ASSERT_EQ(opened->api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &info), nullptr);
  opened->api->ReleaseMemoryInfo(info);
}

// The child half of the test below, run from a folder where a file that is
// not a library lies in the runtime's place: loading fails with the loader's
// reason and nothing crashes; the failure is not remembered, so once the file
// is gone the next call loads the runtime the program was built against.
TEST(LoadRuntimeChild, ABadLibraryBesideTheProgram) {
  const char* bad = std::getenv("MURMEX_BAD_RUNTIME");
  if (bad == nullptr) GTEST_SKIP() << "runs only as the child of LoadRuntime.ABadLibraryBesideTheProgram...";
  auto found = find_runtime_library();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, bad);
  Status loaded = load_runtime();
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error(), HasSubstr("ONNX Runtime could not be loaded: cannot load library " + std::string(bad)));
  try {
    (void)env();
    ADD_FAILURE() << "env() without a runtime did not throw";
  } catch (const Ort::Exception& e) {
    EXPECT_EQ(std::string(e.what()), loaded.error());
  }
  ASSERT_TRUE(std::filesystem::remove(bad));
  loaded = load_runtime();
  ASSERT_TRUE(loaded) << loaded.error();
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
  EXPECT_EQ(memory.GetDeviceType(), OrtMemoryInfoDeviceType_CPU);
  Ort::SessionOptions options;
  EXPECT_NO_THROW(append_cpu_provider(options, false));
}

TEST(LoadRuntime, ABadLibraryBesideTheProgramFailsCleanlyAndTheBuiltOneLoadsOnceItIsGone) {
  ScratchDir dir("ort-runtime");
  const auto bad = std::filesystem::canonical(dir.path()) / platform::shared_library_file_name("onnxruntime");
  test_support::write_file(bad, "not a library");
  Status passed = test_support::pass_test_from(bad.parent_path(), test_support::this_test_program(),
                                               "LoadRuntimeChild.ABadLibraryBesideTheProgram",
                                               {"MURMEX_BAD_RUNTIME=" + bad.string()});
  EXPECT_TRUE(passed) << passed.error();
}

}  // namespace
}  // namespace murmex::onnx_runtime
