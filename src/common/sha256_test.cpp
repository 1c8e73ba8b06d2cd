// SHA-256: known digests (FIPS 180-4 examples), incremental feeding in any
// split, and whole files in blocks of any size.
#include "common/sha256.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"

namespace murmex {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 million;
  const std::string block(1000, 'a');
  for (int i = 0; i < 1000; ++i) million.update(block);
  EXPECT_EQ(million.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // The hasher starts over after a digest.
  million.update("abc");
  EXPECT_EQ(million.finish_hex(), sha256_hex("abc"));
}

TEST(Sha256, FilesInAnyBlockSize) {
  test_support::ScratchDir scratch("murmex-sha");
  std::string content(300'001, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  const auto path = scratch / "data.bin";
  std::ofstream(path, std::ios::binary) << content;
  const std::string expected = sha256_hex(content);
  for (std::size_t block : {1u, 4096u, 65536u, 1u << 20}) {
    auto digest = sha256_file_hex(path, block);
    ASSERT_TRUE(digest.ok()) << digest.error();
    EXPECT_EQ(*digest, expected) << block;
  }
  auto missing = sha256_file_hex(scratch / "missing.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("cannot open ", 0), 0u) << missing.error();
  EXPECT_FALSE(sha256_file_hex(scratch.path()).ok());  // a folder cannot be read
}

}  // namespace
}  // namespace murmex
