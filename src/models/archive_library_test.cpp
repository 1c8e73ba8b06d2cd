#include "models/archive_library.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "platform/sim/sim_dynamic_library.h"

namespace murmex::archive {
namespace {

void archive_stand_in_entry() {}

// A libarchive without one of the calls the extractor makes is refused by
// that call's name, before any extraction relies on it.
TEST(ArchiveLibrary, AnEntryPointMissingIsNamed) {
  const char* const entries[] = {
      "archive_read_new",
      "archive_read_free",
      "archive_read_support_filter_gzip",
      "archive_read_support_format_tar",
      "archive_read_open_FILE",
      "archive_read_open_memory",
      "archive_read_next_header",
      "archive_read_data",
      "archive_error_string",
      "archive_entry_pathname",
      "archive_entry_filetype",
      "archive_entry_hardlink",
      "archive_entry_symlink",
  };
  for (const char* missing : {"archive_read_new", "archive_read_open_FILE", "archive_entry_symlink"}) {
    std::map<std::string, void*> symbols;
    for (const char* name : entries) {
      if (std::string(name) != missing) symbols[name] = reinterpret_cast<void*>(&archive_stand_in_entry);
    }
    const std::filesystem::path path = test_support::nowhere_path("/opt/old/libarchive.so.13");
    platform::sim::SimDynamicLibraryLoader loader;
    loader.add_library(path, symbols);
    auto library = loader.open(path);
    ASSERT_TRUE(library.ok()) << library.error();
    auto la = resolve_archive_library(**library);
    ASSERT_FALSE(la.ok()) << missing;
    EXPECT_EQ(la.error(), utf8_path(path) + " does not export " + missing);
  }
}

}  // namespace
}  // namespace murmex::archive
