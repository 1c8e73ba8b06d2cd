#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/curl_library.h"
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

// libcurl, libarchive, libsndfile and OpenCC are linked in: their names give
// the program's own copies, complete for the tables the program reads.
TEST(WindowsLibrary, LinkedLibrariesOpenByTheirSystemNames) {
  const struct {
    std::string base;
    const char* symbol;
  } linked[] = {{"curl", "curl_multi_poll"},
                {"archive", "archive_read_support_format_tar"},
                {"sndfile", "sf_open_virtual"},
                {"opencc", "opencc_convert_utf8"}};
  for (const auto& c : linked) {
    auto library = open_system_library(system_library_file_name(c.base, "1"));
    ASSERT_TRUE(library.ok()) << c.base << ": " << library.error();
    EXPECT_NE((*library)->find_symbol(c.symbol), nullptr) << c.base;
    EXPECT_EQ((*library)->find_symbol("no_such_function"), nullptr) << c.base;
  }
  auto curl = open_system_library(curl_library_file_name());
  ASSERT_TRUE(curl.ok());
  auto table = resolve_curl_library(**curl);
  EXPECT_TRUE(table.ok()) << table.error();
}

// The curl linked in speaks TLS through Schannel, which checks servers
// against the system's certificate store. A trust store compiled in from the
// build machine (a Linux path, which wine's Z: drive would even show) is
// missing on a user's machine, and every HTTPS request there would fail.
TEST(WindowsLibrary, LinkedCurlTrustsTheSystemStoreNotABuildMachinePath) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_THAT(info->ssl_version, ::testing::HasSubstr("Schannel"));
  const auto shown = [](const char* path) { return std::string(path ? path : "(none)"); };
  EXPECT_EQ(info->cainfo, nullptr) << shown(info->cainfo);
  EXPECT_EQ(info->capath, nullptr) << shown(info->capath);
  // And what a fresh transfer would use when no test names a file.
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  char* cainfo = nullptr;
  char* capath = nullptr;
  EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_CAINFO, &cainfo), CURLE_OK);
  EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_CAPATH, &capath), CURLE_OK);
  EXPECT_EQ(cainfo, nullptr) << shown(cainfo);
  EXPECT_EQ(capath, nullptr) << shown(capath);
  curl_easy_cleanup(handle);
}

}  // namespace
}  // namespace murmex::platform
