// The GGUF header reader: the seven keys and how each value type is taken,
// every malformed header, the growing read window and its limits.
#include "models/gguf_reader.h"

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "models/testing/model_test_app.h"
#include "platform/testing/gguf_writer.h"

namespace murmex::models {
namespace {

using murmex::test_support::GgufWriter;
using murmex::test_support::gguf_string;
using murmex::test_support::gguf_u32;
using murmex::test_support::gguf_u64;
using Outcome = GgufWindowParse::Outcome;

// The header of `bytes` read as a file would be, with the windows asked for.
GgufMetadata read_bytes(const std::string& bytes, std::vector<std::size_t>* windows = nullptr) {
  return read_gguf_metadata_from([&](std::size_t limit) -> Result<std::string> {
    if (windows != nullptr) windows->push_back(limit);
    return bytes.substr(0, limit);
  });
}

TEST(GgufReader, ReadsTheSevenKeys) {
  const std::string bytes = GgufWriter()
                                .set_string("general.architecture", "whisper")
                                .set_strings("tokenizer.vocab", {"a", "b"})
                                .set_string("general.name", "First")
                                .set_string("stt.variant", "large")
                                .set_strings("general.languages", {"en", "zh-Hans"})
                                .set_bool("stt.capability.streaming", true)
                                .set_raw("stt.capability.translate", 0, std::string(1, static_cast<char>(2)))
                                .set_i32("stt.capability.lang_detect", 0)
                                .append_raw("general.name", 8, gguf_string("Second"))
                                .bytes();
  GgufMetadata m = read_bytes(bytes);
  EXPECT_EQ(m.architecture, "whisper");
  EXPECT_TRUE(m.architecture_supported);
  EXPECT_EQ(m.name, "First") << "the walk stops once all seven keys were seen";
  EXPECT_EQ(m.variant, "large");
  EXPECT_EQ(m.languages, (std::vector<std::string>{"en", "zh-Hans"}));
  EXPECT_EQ(m.streaming, true);
  EXPECT_EQ(m.translate, true);
  EXPECT_EQ(m.lang_detect, false);

  GgufMetadata twice = read_bytes(GgufWriter().set_string("general.name", "A").append_raw("general.name", 8, gguf_string("B")).bytes());
  EXPECT_EQ(twice.name, "B");
  EXPECT_FALSE(twice.architecture_supported);
  EXPECT_FALSE(twice.architecture.has_value());
}

TEST(GgufReader, CapabilitiesByValueType) {
  struct Case {
    const char* name;
    GgufWriter builder;
    std::optional<bool> expected;
  };
  const char* key = "stt.capability.streaming";
  std::vector<Case> cases;
  cases.push_back({"UINT8 2", GgufWriter().set_raw(key, 0, std::string(1, static_cast<char>(2))), true});
  cases.push_back({"INT32 0", GgufWriter().set_i32(key, 0), false});
  cases.push_back({"INT32 -1", GgufWriter().set_i32(key, -1), true});
  cases.push_back({"BOOL false", GgufWriter().set_bool(key, false), false});
  cases.push_back({"BOOL byte 7", GgufWriter().append_raw(key, 7, std::string(1, '\x07')), true});
  cases.push_back({"INT8", GgufWriter().append_raw(key, 1, std::string(1, '\x01')), true});
  cases.push_back({"UINT32", GgufWriter().append_raw(key, 4, gguf_u32(0)), false});
  cases.push_back({"UINT16 1", GgufWriter().set_raw(key, 2, gguf_u32(1).substr(0, 2)), std::nullopt});
  cases.push_back({"FLOAT32 1.0", GgufWriter().set_f32(key, 1.0f), std::nullopt});
  cases.push_back({"UINT64", GgufWriter().append_raw(key, 10, gguf_u64(1)), std::nullopt});
  cases.push_back({"STRING", GgufWriter().set_string(key, "true"), std::nullopt});
  cases.push_back({"missing", GgufWriter(), std::nullopt});
  for (const auto& c : cases) EXPECT_EQ(read_bytes(c.builder.bytes()).streaming, c.expected) << c.name;
}

TEST(GgufReader, ArchitecturesAndLanguageLists) {
  for (const char* arch : {"Whisper", "whisper ", "", "llama"}) {
    GgufMetadata m = read_bytes(GgufWriter().set_string("general.architecture", arch).bytes());
    EXPECT_EQ(m.architecture, arch);
    EXPECT_FALSE(m.architecture_supported) << arch;
  }
  for (std::string_view arch : kSttArchitectures) {
    EXPECT_TRUE(read_bytes(GgufWriter().set_string("general.architecture", arch).bytes()).architecture_supported) << arch;
  }
  EXPECT_FALSE(read_bytes(GgufWriter().set_i32("general.architecture", 1).bytes()).architecture.has_value());
  EXPECT_FALSE(read_bytes(GgufWriter().set_i32s("general.languages", {1, 2}).bytes()).languages.has_value());
  EXPECT_EQ(read_bytes(GgufWriter().set_strings("general.languages", {}).bytes()).languages, std::vector<std::string>{});
  // A key with invalid UTF-8 never matches, and text values are decoded lossily.
  GgufMetadata m = read_bytes(GgufWriter().set_string("general.na\xffme", "x").set_string("general.name", "a\xff" "b").bytes());
  EXPECT_EQ(m.name, "a\xEF\xBF\xBD" "b");
}

TEST(GgufReader, MalformedHeadersGiveTheEmptyRecord) {
  const std::string good = GgufWriter().set_string("general.name", "x").bytes();
  std::string bad_magic = good;
  bad_magic[0] = 'g';
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"three bytes", "GGU"},
      {"empty", ""},
      {"wrong magic", bad_magic},
      {"version 1", GgufWriter(1).set_string("general.name", "x").bytes()},
      {"version 4", GgufWriter(4).set_string("general.name", "x").bytes()},
      {"too many pairs", GgufWriter().set_string("general.name", "x").declare_count(1'000'001).bytes()},
      {"header cut at 20 bytes", good.substr(0, 20)},
      {"value cut short", good.substr(0, good.size() - 1)},
      {"more pairs declared than present", GgufWriter().set_string("general.name", "x").declare_count(2).bytes()},
      {"unknown value type", GgufWriter().set_string("general.name", "x").append_raw("k", 13, "").bytes()},
      {"nested arrays", GgufWriter().set_string("general.name", "x").append_raw("k", 9, gguf_u32(9)).bytes()},
      {"languages of 4097", GgufWriter().set_strings("general.languages", std::vector<std::string>(4097, "en")).bytes()},
  };
  for (const auto& c : cases) EXPECT_EQ(read_bytes(c.bytes), GgufMetadata{}) << c.name;
  EXPECT_EQ(read_gguf_metadata("/nonexistent/model.gguf"), GgufMetadata{});
}

TEST(GgufReader, FailureTextsOfTheWalk) {
  const std::string key_too_long = "GGUF" + gguf_u32(3) + gguf_u64(0) +
                                   gguf_u64(1) + gguf_u64(64ull * 1024 * 1024 + 1);
  struct Case {
    const char* name;
    std::string bytes;
    const char* failure;
  };
  auto array_of = [](std::uint32_t type, std::uint64_t count) {
    return gguf_u32(type) + gguf_u64(count);
  };
  const std::vector<Case> cases = {
      {"key too long", key_too_long, "string length too large"},
      {"value too long", GgufWriter().append_raw("k", 8, gguf_u64(64ull * 1024 * 1024 + 1)).bytes(),
       "string length too large"},
      {"unknown value type", GgufWriter().append_raw("k", 13, "").bytes(), "unknown value type"},
      {"nested arrays, skipped", GgufWriter().append_raw("k", 9, array_of(9, 0)).bytes(), "nested arrays are not allowed"},
      {"nested arrays, kept", GgufWriter().append_raw("general.languages", 9, array_of(9, 0)).bytes(),
       "nested arrays are not allowed"},
      {"unknown element type, skipped", GgufWriter().append_raw("k", 9, array_of(13, 0)).bytes(),
       "unknown array element type"},
      {"unknown element type, kept", GgufWriter().append_raw("general.languages", 9, array_of(13, 1)).bytes(),
       "unknown value type"},
      {"array too long, skipped", GgufWriter().append_raw("k", 9, array_of(0, 16ull * 1024 * 1024 + 1)).bytes(),
       "array length too large"},
      {"array too long, kept", GgufWriter().append_raw("general.languages", 9, array_of(8, 16ull * 1024 * 1024 + 1)).bytes(),
       "array length too large"},
      {"kept array over 4096", GgufWriter().append_raw("general.languages", 9, array_of(8, 4097)).bytes(),
       "stored array length too large"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_gguf_window(c.bytes);
    EXPECT_EQ(parsed.outcome, Outcome::Failed) << c.name;
    EXPECT_EQ(parsed.failure, c.failure) << c.name;
  }
  auto bad_version = parse_gguf_window(GgufWriter(1).bytes());
  EXPECT_EQ(bad_version.outcome, Outcome::Failed);
  EXPECT_EQ(bad_version.failure, "");
}

TEST(GgufReader, StopsOnceAllKeysAreSeen) {
  std::string bytes = GgufWriter()
                          .set_string("general.name", "n")
                          .set_string("general.architecture", "parakeet")
                          .set_string("stt.variant", "v")
                          .set_strings("general.languages", {"en"})
                          .set_bool("stt.capability.streaming", true)
                          .set_bool("stt.capability.translate", false)
                          .set_bool("stt.capability.lang_detect", true)
                          .append_raw("broken", 13, "")
                          .declare_count(9)
                          .bytes();
  GgufMetadata m = read_bytes(bytes);
  EXPECT_EQ(m.name, "n");
  EXPECT_TRUE(m.architecture_supported);
  // Without all seven the broken pair is reached and nothing is kept.
  EXPECT_EQ(read_bytes(GgufWriter().set_string("general.name", "n").append_raw("broken", 13, "").bytes()), GgufMetadata{});
}

TEST(GgufReader, TheWindowGrowsAsTheMetadataNeeds) {
  // A vocabulary that puts "general.languages" about 300,000 bytes in.
  std::vector<std::string> vocab(30'000, std::string(2, 't'));
  const std::string bytes =
      GgufWriter().set_strings("tokenizer.vocab", vocab).set_strings("general.languages", {"en", "de"}).bytes();
  ASSERT_GT(bytes.size(), 290'000u);
  std::vector<std::size_t> windows;
  GgufMetadata m = read_bytes(bytes, &windows);
  EXPECT_EQ(m.languages, (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(windows, (std::vector<std::size_t>{65536, 131072, 262144, 524288}));

  // An unrelated key of 100,000 strings is stepped over.
  const std::string long_list =
      GgufWriter().set_strings("x.list", std::vector<std::string>(100'000, "")).set_string("general.name", "after").bytes();
  EXPECT_EQ(read_bytes(long_list).name, "after");

  // A value that ends past 16 MiB cannot be read.
  const std::string huge = GgufWriter()
                               .append_raw("x.blob", 8, gguf_string(std::string(17 * 1024 * 1024, 'z')))
                               .set_string("general.name", "late")
                               .bytes();
  windows.clear();
  EXPECT_EQ(read_bytes(huge, &windows), GgufMetadata{});
  EXPECT_EQ(windows.back(), kGgufLargestWindow);
  // A needed end far ahead grows the window to it at once.
  const std::string distant = GgufWriter()
                                  .append_raw("x.blob", 8, gguf_string(std::string(1'000'000, 'z')))
                                  .set_string("general.name", "far")
                                  .bytes();
  windows.clear();
  EXPECT_EQ(read_bytes(distant, &windows).name, "far");
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_GT(windows[1], 1'000'000u);
}

TEST(GgufReader, ReadsFiles) {
  murmex::test_support::ScratchDir scratch("murmex-gguf");
  test_support::write_file(scratch / "m.gguf", test_support::speech_gguf("Named", "moonshine", {"en"}));
  GgufMetadata m = read_gguf_metadata(scratch / "m.gguf");
  EXPECT_EQ(m.name, "Named");
  EXPECT_TRUE(m.architecture_supported);
  EXPECT_EQ(read_gguf_metadata(scratch.path()), GgufMetadata{});
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  // A pipe under a model's name has no writer: reading it must not wait.
  ASSERT_TRUE(murmex::test_support::make_fifo(scratch / "pipe.gguf"));
  EXPECT_EQ(read_gguf_metadata(scratch / "pipe.gguf"), GgufMetadata{});
#endif
}

}  // namespace
}  // namespace murmex::models
