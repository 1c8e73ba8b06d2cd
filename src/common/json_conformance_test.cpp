// Both readers of outside JSON text in this folder, the bounded parser and the
// front-to-back text source, run through the shared case list: valid texts are
// read, every other text is refused.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_tokenizer.h"
#include "common/json_value.h"
#include "common/testing/json_conformance.h"

namespace murmex::json {
namespace {

TEST(JsonConformance, ParsedAndTokenizedTextAcceptExactlyTheValidCases) {
  for (const auto& c : test_support::json_conformance_cases()) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_text(c.text);
    EXPECT_EQ(parsed.ok(), c.valid) << (parsed.ok() ? std::string("accepted") : parsed.error());

    TextSource source(c.text);
    Status read = source.skip();
    if (read.ok()) read = source.finish();
    EXPECT_EQ(read.ok(), c.valid) << (read.ok() ? std::string("accepted") : read.error());
  }
}

TEST(JsonConformance, ANulByteIsNamedWhereItStands) {
  using namespace std::string_literals;
  auto tail = parse_text("123\0"s "00");
  ASSERT_FALSE(tail.ok());
  EXPECT_EQ(tail.error(), "NUL byte at byte 4 of JSON text");
  // Escaped, a NUL is an ordinary character of the string.
  auto escaped = parse_text(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped.ok()) << escaped.error();
  EXPECT_EQ((*escaped)[0].get<std::string>(), "a\0b"s);
}

}  // namespace
}  // namespace murmex::json
