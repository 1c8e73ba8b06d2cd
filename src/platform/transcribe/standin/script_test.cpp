#include "platform/transcribe/standin/script.h"

#include <gtest/gtest.h>

#include "platform/testing/gguf_writer.h"
#include "platform/transcribe/standin/script_keys.h"

namespace transcribe_standin {
namespace {

using murmex::test_support::GgufWriter;

std::optional<ModelScript> read(const GgufWriter& writer, std::string& error) {
  const std::string bytes = writer.bytes();
  auto file = parse_gguf(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
  if (!file) return std::nullopt;
  return read_script(*file, error);
}

TEST(StandinScript, ReadsTheModelAndWhatEachCallDoes) {
  GgufWriter w;
  w.set_string(keys::kArchitecture, "whisper")
      .set_strings(keys::kLanguages, {"en", std::string(keys::kNullText)})
      .set_bool(keys::kStreaming, true)
      .set_string(keys::kText, std::string(keys::kNullText))
      .set_strings(keys::kSegments, {"a", "b"})
      .set_i64s(keys::kSegmentMs, {0, 10, 10, 20})
      .set_i32s(keys::call_key("run", keys::kCallStatus), {0, 13})
      .set_u32(keys::call_key("load", keys::kCallStatus), 4)
      .set_string(keys::call_key("stream_feed", keys::kCallCrash), "exception")
      .set_u32(keys::call_key("stream_feed", keys::kCallCrashAt), 2);
  std::string error;
  auto script = read(w, error);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->architecture, "whisper");
  EXPECT_EQ(script->languages, (std::vector<NullableText>{"en", std::nullopt}));
  EXPECT_TRUE(script->streaming);
  EXPECT_FALSE(script->translate);
  EXPECT_EQ(script->results.text, std::nullopt);
  ASSERT_EQ(script->results.segments.size(), 2u);
  EXPECT_EQ(script->results.segments[1].start_ms, 10);
  EXPECT_EQ(script->results.segments[1].end_ms, 20);
  // A list of statuses is per invocation; a single one holds for every invocation.
  EXPECT_EQ(script->call("run").status_for(0), 0);
  EXPECT_EQ(script->call("run").status_for(1), 13);
  EXPECT_EQ(script->call("run").status_for(2), 0);
  EXPECT_EQ(script->call("load").status_for(5), 4);
  EXPECT_FALSE(script->call("stream_feed").crashes_at(1));
  EXPECT_TRUE(script->call("stream_feed").crashes_at(2));
  EXPECT_EQ(script->call("stream_reset").status_for(0), 0);
}

TEST(StandinScript, RefusesUnknownKeysAndWrongTypes) {
  const struct {
    GgufWriter writer;
    const char* error;
  } cases[] = {
      {GgufWriter().set_string("standin.result.txt", "x"), "unknown script key standin.result.txt"},
      {GgufWriter().set_u32(keys::kText, 1), "script key standin.result.text: expected a string"},
      {GgufWriter().set_string(keys::kStreaming, "yes"), "script key stt.capability.streaming: expected a boolean"},
      {GgufWriter().set_string(keys::call_key("run", keys::kCallCrash), "segfault"),
       "script key standin.call.run.crash: expected \"exception\" or \"abort\""},
      {GgufWriter().set_u32s(keys::call_key("run", keys::kCallLogLevels), {1, 2})
           .set_strings(keys::call_key("run", keys::kCallLogTexts), {"one"}),
       "script key standin.call.run.log_texts: expected one text per level"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(read(c.writer, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace transcribe_standin
