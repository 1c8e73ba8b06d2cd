#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/dynamic_library.h"
#include "platform/testing/standin.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;

TEST(DynamicLibrary, LoadsByPathAndFindsExportedFunctions) {
  auto library = system_library_loader()->open(test_support::standin_library_path());
  ASSERT_TRUE(library.ok()) << library.error();
  EXPECT_EQ((*library)->path(), test_support::standin_library_path());
  auto version = reinterpret_cast<const char* (*)()>((*library)->find_symbol("transcribe_version"));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), "0.1.1");
  // Internal functions of the library are not exported.
  EXPECT_EQ((*library)->find_symbol("parse_gguf"), nullptr);
  EXPECT_EQ((*library)->find_symbol("transcribe_no_such_function"), nullptr);
}

TEST(DynamicLibrary, RefusesWhatIsNotALibraryFileNamedByAbsolutePath) {
  test_support::ScratchDir dir("murmex_dl");
  std::ofstream(dir / "libfake.so") << "not an ELF file";
  const struct {
    fs::path path;
    const char* expected;
  } cases[] = {
      {"libtranscribe.so", "not an absolute path"},
      {"./libtranscribe.so", "not an absolute path"},
      {dir / "missing.so", "missing.so"},
      {dir / "libfake.so", "libfake.so"},
  };
  for (const auto& c : cases) {
    auto library = system_library_loader()->open(c.path);
    ASSERT_FALSE(library.ok()) << c.path;
    EXPECT_NE(library.error().find(c.expected), std::string::npos) << library.error();
  }
}

TEST(DynamicLibrary, FileNameFollowsTheSystemConvention) {
  EXPECT_EQ(shared_library_file_name("transcribe"), "libtranscribe.so");
  EXPECT_EQ(system_library_file_name("curl", "4"), "libcurl.so.4");
  EXPECT_EQ(system_library_file_name("opencc", "1.1"), "libopencc.so.1.1");
}

// A system library is looked up by its bare name only: a path would bypass
// the system's own search, the one its linked libraries are found by.
TEST(DynamicLibrary, SystemLibraryOpensByBareNameOnly) {
  auto libm = open_system_library("libm.so.6");
  ASSERT_TRUE(libm.ok()) << libm.error();
  EXPECT_NE((*libm)->find_symbol("cos"), nullptr);
  const struct {
    std::string name;
    const char* expected;
  } refused[] = {
      {"", "not a bare file name"},
      {"/lib/x86_64-linux-gnu/libm.so.6", "not a bare file name"},
      {"./libm.so.6", "not a bare file name"},
      {"libmurmex-absent.so.1", "libmurmex-absent.so.1"},
  };
  for (const auto& c : refused) {
    auto library = open_system_library(c.name);
    ASSERT_FALSE(library.ok()) << c.name;
    EXPECT_NE(library.error().find(c.expected), std::string::npos) << library.error();
  }
}

}  // namespace
}  // namespace murmex::platform
