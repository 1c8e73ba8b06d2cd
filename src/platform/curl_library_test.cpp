#include "platform/curl_library.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/sim/sim_dynamic_library.h"

namespace murmex::platform {
namespace {

void curl_stand_in_entry() {}

const char* const kCurlEntries[] = {
    "curl_global_init",         "curl_easy_init",     "curl_easy_cleanup",   "curl_easy_setopt",
    "curl_easy_strerror",       "curl_multi_init",    "curl_multi_cleanup",  "curl_multi_add_handle",
    "curl_multi_remove_handle", "curl_multi_perform", "curl_multi_poll",     "curl_multi_info_read",
    "curl_multi_strerror",      "curl_slist_append",  "curl_slist_free_all",
};

// A libcurl too old for one of the calls (curl_multi_poll came late) is
// refused by that call's name before any request relies on it.
TEST(CurlLibrary, AnEntryPointMissingIsNamed) {
  for (const char* missing : {"curl_global_init", "curl_multi_poll", "curl_slist_free_all"}) {
    std::map<std::string, void*> symbols;
    for (const char* name : kCurlEntries) {
      if (std::string(name) != missing) symbols[name] = reinterpret_cast<void*>(&curl_stand_in_entry);
    }
    sim::SimDynamicLibraryLoader loader;
    loader.add_library(test_support::nowhere_path("/opt/old/libcurl.so.4"), symbols);
    auto library = loader.open(test_support::nowhere_path("/opt/old/libcurl.so.4"));
    ASSERT_TRUE(library.ok()) << library.error();
    auto curl = resolve_curl_library(**library);
    ASSERT_FALSE(curl.ok()) << missing;
    EXPECT_EQ(curl.error(), (*library)->path().string() + " does not export " + missing);
  }
}

TEST(CurlLibrary, AbsentLibrarySaysWhy) {
  auto curl = load_curl_library("libcurl-murmex-absent.so.4");
  ASSERT_FALSE(curl.ok());
  EXPECT_NE(curl.error().find("libcurl is not available: cannot load library libcurl-murmex-absent.so.4"),
            std::string::npos)
      << curl.error();
}

}  // namespace
}  // namespace murmex::platform
