#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/dynamic_library.h"
#include "platform/testing/standin.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLibrary, LoadsByPathAndFindsExportedFunctions) {
  auto library = system_library_loader()->open(test_support::standin_library_path());
  ASSERT_TRUE(library.ok()) << library.error();
  EXPECT_EQ(test_support::standin_library_path().filename(), "transcribe.dll");
  auto version = reinterpret_cast<const char* (*)()>((*library)->find_symbol("transcribe_version"));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), "0.1.1");
  EXPECT_EQ((*library)->find_symbol("parse_gguf"), nullptr);
}

TEST(WindowsLibrary, RefusesRelativePathsAndWhatIsNoLibrary) {
  test_support::ScratchDir dir("murmex_dl");
  std::ofstream(dir / "fake.dll") << "not a PE file";
  const struct {
    fs::path path;
    const char* expected;
  } cases[] = {
      {"transcribe.dll", "not an absolute path"},
      {".\\transcribe.dll", "not an absolute path"},
      {dir / "missing.dll", "missing.dll"},
      {dir / "fake.dll", "fake.dll"},
  };
  for (const auto& c : cases) {
    auto library = system_library_loader()->open(c.path);
    ASSERT_FALSE(library.ok()) << c.path;
    EXPECT_NE(library.error().find(c.expected), std::string::npos) << library.error();
  }
}

TEST(WindowsLibrary, FileNamesAndSystemLibrariesFollowTheSystem) {
  EXPECT_EQ(shared_library_file_name("transcribe"), "transcribe.dll");
  EXPECT_EQ(system_library_file_name("curl", "4"), "curl.dll");
  auto kernel = open_system_library("kernel32.dll");
  ASSERT_TRUE(kernel.ok()) << kernel.error();
  EXPECT_NE((*kernel)->find_symbol("GetTickCount"), nullptr);
  for (const char* refused : {"", "C:\\Windows\\System32\\kernel32.dll", ".\\kernel32.dll", "sub/kernel32.dll"}) {
    auto library = open_system_library(refused);
    ASSERT_FALSE(library.ok()) << refused;
    EXPECT_NE(library.error().find("not a bare file name"), std::string::npos) << library.error();
  }
  // Only the system folder is searched: the stand-in beside the test program is not found by name.
  EXPECT_FALSE(open_system_library("transcribe.dll").ok());
}

}  // namespace
}  // namespace murmex::platform
