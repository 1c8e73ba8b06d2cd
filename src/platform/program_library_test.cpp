#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "platform/dynamic_library.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;

// An installed or moved program finds its libraries where it stands; the
// build tree's copy is used only when neither place has one.
TEST(ProgramLibrary, FoundBesideTheExecutableThenInTheResourcesThenTheBuildTree) {
  test_support::ScratchDir dir("murmex_proglib");
  const fs::path beside = dir / "bin";
  const fs::path resources = dir / "resources";
  const fs::path built = dir / "build" / "libexample.so";
  const struct {
    bool in_beside, in_resources, in_build;
    fs::path expected;  // empty: not found
  } cases[] = {
      {true, true, true, beside / "libexample.so"},
      {false, true, true, resources / "libexample.so"},
      {false, false, true, built},
      {false, false, false, {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir.path());
    fs::create_directories(beside);
    fs::create_directories(resources);
    fs::create_directories(built.parent_path());
    if (c.in_beside) test_support::write_file(beside / "libexample.so", "x");
    if (c.in_resources) test_support::write_file(resources / "libexample.so", "x");
    if (c.in_build) test_support::write_file(built, "x");
    auto found = find_program_library("libexample.so", {beside, resources}, built);
    if (c.expected.empty()) {
      ASSERT_FALSE(found.ok());
      // The error names every place looked in.
      for (const auto& place : {beside, resources, built}) {
        EXPECT_NE(found.error().find(utf8_path(place)), std::string::npos) << found.error();
      }
    } else {
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(*found, c.expected);
    }
  }
  // A folder of that name is no library.
  fs::remove_all(dir.path());
  fs::create_directories(beside / "libexample.so");
  EXPECT_FALSE(find_program_library("libexample.so", {beside}).ok());
}

// The first place looked in is the running program's own folder.
TEST(ProgramLibrary, FoldersStartWithTheExecutablesOwn) {
  const std::vector<fs::path> folders = program_library_folders();
  ASSERT_FALSE(folders.empty());
  EXPECT_TRUE(fs::equivalent(folders.front(), fs::path(MURMEX_TEST_EXE).parent_path()))
      << folders.front() << " vs " << MURMEX_TEST_EXE;
}

}  // namespace
}  // namespace murmex::platform
