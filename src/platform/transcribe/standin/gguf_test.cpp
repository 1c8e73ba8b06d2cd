#include "platform/transcribe/standin/gguf.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/testing/gguf_writer.h"

namespace transcribe_standin {
namespace {

using murmex::test_support::gguf_string;
using murmex::test_support::gguf_u32;
using murmex::test_support::gguf_u64;
using murmex::test_support::GgufWriter;

std::optional<GgufFile> parse(const std::string& bytes, std::string& error) {
  return parse_gguf(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

std::string header(std::uint64_t count, std::uint32_t version = 3) {
  return "GGUF" + gguf_u32(version) + gguf_u64(0) + gguf_u64(count);
}

TEST(StandinGguf, ReadsEveryKindOfValueTheWriterWrites) {
  GgufWriter writer;
  writer.set_string("general.architecture", "whisper")
      .set_bool("flag", true)
      .set_u32("u32", 4000000000u)
      .set_i32("i32", -5)
      .set_u64("u64", 0xFFFFFFFFFFFFFFFFull)
      .set_f32("f32", 0.25f)
      .set_strings("list", {"en", std::string("\0", 1), ""})
      .set_i64s("times", {-1, 2})
      .set_f32s("floats", {1.5f});
  std::string error;
  auto file = parse(writer.bytes(), error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->version, 3u);
  const auto& m = file->metadata;
  EXPECT_EQ(m.at("general.architecture").strings, std::vector<std::string>{"whisper"});
  EXPECT_FALSE(m.at("general.architecture").is_array);
  EXPECT_EQ(m.at("flag").integers, std::vector<std::int64_t>{1});
  EXPECT_EQ(m.at("u32").integers, std::vector<std::int64_t>{4000000000});
  EXPECT_EQ(m.at("i32").integers, std::vector<std::int64_t>{-5});
  EXPECT_EQ(static_cast<std::uint64_t>(m.at("u64").integers[0]), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(m.at("f32").floats, std::vector<double>{0.25});
  EXPECT_TRUE(m.at("list").is_array);
  EXPECT_EQ(m.at("list").strings, (std::vector<std::string>{"en", std::string("\0", 1), ""}));
  EXPECT_EQ(m.at("times").integers, (std::vector<std::int64_t>{-1, 2}));
  EXPECT_EQ(m.at("floats").floats, std::vector<double>{1.5});
}

TEST(StandinGguf, RefusesMalformedHeaders) {
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", "not a GGUF file"},
      {"wrong magic", "GGUG" + gguf_u32(3) + gguf_u64(0) + gguf_u64(0), "not a GGUF file"},
      {"version 1", header(0, 1), "unsupported GGUF version 1"},
      {"version 4", header(0, 4), "unsupported GGUF version 4"},
      {"counts cut short", "GGUF" + gguf_u32(3) + gguf_u64(0), "the header ends early"},
      {"too many entries", header(kMaxGgufKeyValues + 1), "too many metadata entries"},
      {"entries promised, none there", header(2), "the header ends early"},
      {"key longer than the file", header(1) + gguf_u64(1000) + "abc", "the header ends early"},
      {"key over the limit", header(1) + gguf_u64(kMaxGgufStringBytes + 1),
       "a string is longer than the reader accepts"},
      {"key length wraps around", header(1) + gguf_u64(~0ull), "a string is longer than the reader accepts"},
      {"unknown type", header(1) + gguf_string("k") + gguf_u32(13), "unknown value type"},
      {"array of arrays", header(1) + gguf_string("k") + gguf_u32(9) + gguf_u32(9) + gguf_u64(1),
       "arrays inside arrays are not supported"},
      {"array of unknown type", header(1) + gguf_string("k") + gguf_u32(9) + gguf_u32(77) + gguf_u64(1),
       "unknown array element type"},
      {"array over the limit",
       header(1) + gguf_string("k") + gguf_u32(9) + gguf_u32(0) + gguf_u64(kMaxGgufArrayElements + 1),
       "an array is longer than the reader accepts"},
      {"array longer than the file",
       header(1) + gguf_string("k") + gguf_u32(9) + gguf_u32(4) + gguf_u64(1000) + gguf_u32(1),
       "the header ends early"},
      {"value cut short", header(1) + gguf_string("k") + gguf_u32(10) + "\x01\x02", "the header ends early"},
      {"repeated key", header(2) + gguf_string("k") + gguf_u32(0) + "\x01" + gguf_string("k") + gguf_u32(0) + "\x02",
       "a metadata key is repeated"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.bytes, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(StandinGguf, EveryTruncationOfAValidHeaderIsRefused) {
  const std::string bytes = GgufWriter()
                                .set_string("general.architecture", "parakeet")
                                .set_strings("general.languages", {"en", "de"})
                                .set_u32s("x", {1, 2, 3})
                                .bytes();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::string error;
    EXPECT_FALSE(parse(bytes.substr(0, n), error)) << n;
  }
  std::string error;
  EXPECT_TRUE(parse(bytes, error)) << error;
}

TEST(StandinGguf, ReadsOnlyTheHeaderWindowOfALargeFile) {
  // Tensor data after the metadata is never looked at, however large.
  std::string bytes = GgufWriter().set_string("general.architecture", "whisper").bytes();
  bytes.resize(kMaxGgufHeaderBytes + 4096, '\xAB');
  std::string error;
  EXPECT_TRUE(parse(bytes, error)) << error;
}

}  // namespace
}  // namespace transcribe_standin
