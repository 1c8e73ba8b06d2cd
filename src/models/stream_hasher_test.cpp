// The digest computed while a download arrives equals the file's own, with a
// resumed prefix read back first; a hasher dropped half-way stops cleanly.
#include "models/stream_hasher.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "models/testing/model_test_app.h"

namespace murmex::models {
namespace {

TEST(StreamHasher, PrefixThenChunksGiveTheWholeFilesDigest) {
  murmex::test_support::ScratchDir scratch("murmex-hasher");
  Runtime rt(RuntimeOptions{1, 4});
  std::string content(3'000'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 37 % 253);
  test_support::write_file(scratch / "partial", content.substr(0, 1'234'567));
  // A small queue makes the feeder wait for the hasher now and then.
  StreamHasher hasher(rt, scratch / "partial", 1'234'567, 100'000);
  for (std::size_t at = 1'234'567; at < content.size(); at += 77'777) {
    hasher.feed(std::string_view(content).substr(at, 77'777));
  }
  auto digest = hasher.finish();
  ASSERT_TRUE(digest.ok()) << digest.error();
  EXPECT_EQ(*digest, sha256_hex(content));

  StreamHasher fresh(rt, scratch / "unused", 0);
  fresh.feed("abc");
  EXPECT_EQ(*fresh.finish(), sha256_hex("abc"));

  StreamHasher missing(rt, scratch / "missing", 10);
  EXPECT_FALSE(missing.finish().ok());
  StreamHasher short_prefix(rt, scratch / "partial", 2'000'000);
  EXPECT_FALSE(short_prefix.finish().ok()) << "a prefix longer than the file cannot be read";

  {
    StreamHasher dropped(rt, scratch / "partial", 1'234'567, 10);
    dropped.feed(content.substr(0, 1000));
  }  // no finish: the destructor stops the hasher
}

}  // namespace
}  // namespace murmex::models
