// A partial download continues after the bytes it keeps or starts over empty,
// and its digest covers the kept prefix as well as what arrived since.
#include "models/partial_download.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "models/testing/model_test_app.h"

namespace murmex::models {
namespace {

TEST(PartialDownload, ResumesAfterTheKeptBytesOrStartsOverEmpty) {
  murmex::test_support::ScratchDir scratch("murmex-partial");
  const std::string content = test_support::patterned_bytes(300'000);
  Runtime runtime(RuntimeOptions{1, 2});
  struct Case {
    const char* name;
    std::uint64_t offset;  // what the caller keeps of the 100'000 bytes on disk
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"resumed", 100'000, content},
      {"started over", 0, content.substr(100'000)},
  };
  for (const auto& c : cases) {
    const auto path = scratch / "model.partial";
    test_support::write_file(path, content.substr(0, 100'000));
    auto partial = PartialDownload::open(path, c.offset, &runtime);
    ASSERT_TRUE(partial.ok()) << c.name << ": " << partial.error();
    for (std::size_t at = 100'000; at < content.size(); at += 65'536) {
      ASSERT_TRUE(partial->write(std::string_view(content).substr(at, 65'536)).ok()) << c.name;
    }
    EXPECT_EQ(partial->size(), c.expected.size()) << c.name;
    ASSERT_TRUE(partial->close().ok()) << c.name;
    EXPECT_EQ(test_support::read_file(path), c.expected) << c.name;
    EXPECT_EQ(*partial->digest(), sha256_hex(c.expected)) << c.name;
  }

  auto unhashed = PartialDownload::open(scratch / "plain.partial", 0, nullptr);
  ASSERT_TRUE(unhashed.ok());
  EXPECT_FALSE(unhashed->digest().ok());
  EXPECT_FALSE(PartialDownload::open(scratch / "no-such-folder" / "x.partial", 0, nullptr).ok());
}

}  // namespace
}  // namespace murmex::models
