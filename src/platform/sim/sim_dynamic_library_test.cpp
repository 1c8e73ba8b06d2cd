#include "platform/sim/sim_dynamic_library.h"

#include <gtest/gtest.h>

#include "common/testing/test_files.h"

namespace murmex::platform::sim {
namespace {

int answer() { return 42; }

TEST(SimDynamicLibrary, ServesRegisteredSymbolsUnderTheirPathOnly) {
  SimDynamicLibraryLoader loader;
  loader.add_library(test_support::nowhere_path("/opt/lib/libfake.so"), {{"answer", reinterpret_cast<void*>(&answer)}});

  auto library = loader.open(test_support::nowhere_path("/opt/lib/libfake.so"));
  ASSERT_TRUE(library.ok()) << library.error();
  auto fn = reinterpret_cast<int (*)()>((*library)->find_symbol("answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ((*library)->find_symbol("other"), nullptr);

  EXPECT_FALSE(loader.open(test_support::nowhere_path("/opt/lib/libother.so")).ok());
  auto relative = loader.open("libfake.so");
  ASSERT_FALSE(relative.ok());
  EXPECT_NE(relative.error().find("not an absolute path"), std::string::npos);
}

}  // namespace
}  // namespace murmex::platform::sim
