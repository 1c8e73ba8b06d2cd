#include "platform/byte_range.h"

#include <gtest/gtest.h>

namespace murmex::platform {
namespace {

TEST(ByteRangeTest, AnswersEachRangeAMediaElementAsksForAndTheWholeBodyForOneItCannotRead) {
  struct Case {
    std::optional<std::string_view> range;
    std::uint64_t size;
    int status;
    std::uint64_t first, last, length;
    std::string_view content_range;
  };
  const Case cases[] = {
      {std::nullopt, 1000, 200, 0, 999, 1000, ""},
      {"bytes=0-", 1000, 206, 0, 999, 1000, "bytes 0-999/1000"},
      {"bytes=100-199", 1000, 206, 100, 199, 100, "bytes 100-199/1000"},
      {"bytes=999-999", 1000, 206, 999, 999, 1, "bytes 999-999/1000"},
      {"Bytes=100-199", 1000, 206, 100, 199, 100, "bytes 100-199/1000"},
      // An end past the body is cut to it.
      {"bytes=900-5000", 1000, 206, 900, 999, 100, "bytes 900-999/1000"},
      {"bytes=-100", 1000, 206, 900, 999, 100, "bytes 900-999/1000"},
      {"bytes=-5000", 1000, 206, 0, 999, 1000, "bytes 0-999/1000"},
      // Nothing of the body there.
      {"bytes=1000-", 1000, 416, 0, 0, 0, "bytes */1000"},
      {"bytes=1000-1100", 1000, 416, 0, 0, 0, "bytes */1000"},
      {"bytes=-0", 1000, 416, 0, 0, 0, "bytes */1000"},
      {"bytes=0-", 0, 416, 0, 0, 0, "bytes */0"},
      // Not readable as one byte range: ignored, the whole body.
      {"", 1000, 200, 0, 999, 1000, ""},
      {"bytes", 1000, 200, 0, 999, 1000, ""},
      {"bytes=", 1000, 200, 0, 999, 1000, ""},
      {"bytes=-", 1000, 200, 0, 999, 1000, ""},
      {"bytes=abc-", 1000, 200, 0, 999, 1000, ""},
      {"bytes=+5-10", 1000, 200, 0, 999, 1000, ""},
      {"bytes=200-100", 1000, 200, 0, 999, 1000, ""},
      {"bytes=0-1,5-9", 1000, 200, 0, 999, 1000, ""},
      {"bytes=99999999999999999999999-", 1000, 200, 0, 999, 1000, ""},
      {"items=0-10", 1000, 200, 0, 999, 1000, ""},
      {"bytes 0-10", 1000, 200, 0, 999, 1000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? std::string(*c.range) : "(no Range)");
    const ByteRangeAnswer answer = answer_byte_range(c.range, c.size);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_range, c.content_range);
    EXPECT_EQ(answer.length, c.length);
    if (c.status != 416) {
      EXPECT_EQ(answer.first, c.first);
      EXPECT_EQ(answer.last, c.last);
    }
  }
}

}  // namespace
}  // namespace murmex::platform
