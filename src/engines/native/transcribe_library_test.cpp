#include "engines/native/transcribe_library.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "engines/native/native_model.h"
#include "engines/testing/native_fixture.h"
#include "platform/sim/sim_dynamic_library.h"

namespace murmex::engines::native {
namespace {

TEST(VersionRule, BaseVersionsMustMatch) {
  const struct {
    const char* version;  // nullptr: the library gives no text
    bool passes;
  } cases[] = {
      {"0.1.1", true},   {"0.1.1-rc2", true}, {"0.1.1.", true},  {"0.1.1+cuda", true},
      {"0.1.10", false}, {"0.2.0", false},    {"v0.1.1", false}, {nullptr, false},
      {"", false},       {"0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_binding_version(c.version).ok(), c.passes) << (c.version ? c.version : "NULL");
  }
  EXPECT_EQ(version_base("v0.1.1"), "");
  EXPECT_EQ(version_base("0.1.1..-x"), "0.1.1");
  EXPECT_EQ(check_binding_version("0.2.0-beta").error(),
            "loaded transcribe library is 0.2.0-beta, but these bindings were generated for 0.1.1 (base versions "
            "must match pre-1.0)");
  EXPECT_EQ(check_binding_version(nullptr).error(),
            "loaded transcribe library is , but these bindings were generated for 0.1.1 (base versions must match "
            "pre-1.0)");
}

std::atomic<int> version_calls{0};
const char* counted_version() {
  ++version_calls;
  return "0.3.0";
}

TEST(VersionRule, DecidedOnceAndKeptEvenWhenItIsAMismatch) {
  version_calls = 0;
  TranscribeApi api;
  api.transcribe_version = &counted_version;
  TranscribeLibrary library(api, nullptr);
  std::thread other([&] { EXPECT_FALSE(library.check_library_version().ok()); });
  auto first = library.check_library_version();
  other.join();
  auto second = library.check_library_version();
  ASSERT_FALSE(first.ok());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(first.error().kind(), TranscribeCppErrorKind::VersionMismatch);
  EXPECT_EQ(second.error().display(), first.error().display());
  EXPECT_EQ(first.error().display().rfind("native library version mismatch: loaded transcribe library is 0.3.0", 0),
            0u);
  EXPECT_EQ(version_calls.load(), 1);
}

class LibraryLoading : public testing::NativeTest {};

TEST_F(LibraryLoading, AMismatchedLibraryRefusesEveryModelLoad) {
  use_library("version = 0.2.0\ndevice = cpu | CPU | | | 1 | 0 | 0\n");
  const auto path = write_model(test_support::scripted_model());
  for (int i = 0; i < 2; ++i) {
    auto loaded = load_transcribe_model(library(), path, 1, 0);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().display(),
              "native library version mismatch: loaded transcribe library is 0.2.0, but these bindings were "
              "generated for 0.1.1 (base versions must match pre-1.0)");
  }
}

TEST_F(LibraryLoading, EveryFunctionIsResolvedOrTheLibraryIsRefused) {
  // The stand-in exports them all.
  const auto api = library()->api();
#define MURMEX_EXPECT_RESOLVED(name) EXPECT_NE(api.name, nullptr) << #name;
  MURMEX_TRANSCRIBE_FUNCTIONS(MURMEX_EXPECT_RESOLVED)
#undef MURMEX_EXPECT_RESOLVED

  // A library that lacks one function is refused, naming it.
  auto standin = platform::system_library_loader()->open(test_support::standin_library_path());
  ASSERT_TRUE(standin.ok()) << standin.error();
  std::map<std::string, void*> symbols;
#define MURMEX_COPY_SYMBOL(name) symbols[#name] = (*standin)->find_symbol(#name);
  MURMEX_TRANSCRIBE_FUNCTIONS(MURMEX_COPY_SYMBOL)
#undef MURMEX_COPY_SYMBOL
  symbols.erase("transcribe_stream_reset");
  platform::sim::SimDynamicLibraryLoader loader;
  const auto old_path = test_support::nowhere_path("/opt/old/libtranscribe.so");
  loader.add_library(old_path, symbols);
  auto old = TranscribeLibrary::open(loader, old_path);
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error(), utf8_path(old_path) + " does not export transcribe_stream_reset");

  auto missing = TranscribeLibrary::open(*platform::system_library_loader(), dir_ / "nowhere" / "libtranscribe.so");
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace murmex::engines::native
