#include "common/content_range.h"

#include <gtest/gtest.h>

namespace murmex::http {
namespace {

constexpr std::uint64_t kMax = UINT64_MAX;

TEST(ContentRange, ReadsEveryFormAndRefusesTheRest) {
  using F = ContentRangeFault;
  struct Case {
    const char* value;
    std::optional<ContentRange> range;  // none: refused with `fault`
    F fault = F::Form;
  };
  const Case cases[] = {
      {"bytes 0-0/1", ContentRange{0, 0, 1}},
      {"bytes 400-999/1000", ContentRange{400, 999, 1000}},
      {"BYTES 5-9/*", ContentRange{5, 9, std::nullopt}},
      {"bytes */0", ContentRange{std::nullopt, 0, 0}},
      {"bytes */1000", ContentRange{std::nullopt, 0, 1000}},
      // The largest positions that still leave the size countable.
      {"bytes 0-18446744073709551614/18446744073709551615", ContentRange{0, kMax - 1, kMax}},
      {"bytes 0-18446744073709551614/*", ContentRange{0, kMax - 1, std::nullopt}},

      {"", std::nullopt, F::Form},
      {"bytes", std::nullopt, F::Form},
      {"bytes=0-9/10", std::nullopt, F::Form},
      {"items 0-9/10", std::nullopt, F::Form},
      {" bytes 0-9/10", std::nullopt, F::Form},
      {"bytes 0-9", std::nullopt, F::Form},
      {"bytes 9/10", std::nullopt, F::Form},
      {"bytes */*", std::nullopt, F::Form},
      {"bytes 10-9/20", std::nullopt, F::Form},
      {"bytes 0-10/10", std::nullopt, F::Form},
      {"bytes 0-0/0", std::nullopt, F::Form},

      {"bytes 0-0/lots", std::nullopt, F::Number},
      {"bytes 0-0/", std::nullopt, F::Number},
      {"bytes -9/10", std::nullopt, F::Number},
      {"bytes 0-/10", std::nullopt, F::Number},
      {"bytes +1-2/10", std::nullopt, F::Number},
      {"bytes 0- 9/10", std::nullopt, F::Number},
      {"bytes 0-9/10 ", std::nullopt, F::Number},
      {"bytes 0-9/-10", std::nullopt, F::Number},
      {"bytes 0x1-2/10", std::nullopt, F::Number},
      {"bytes 0-1/2/3", std::nullopt, F::Number},
      {"bytes */18446744073709551616", std::nullopt, F::Number},
      {"bytes 18446744073709551616-18446744073709551617/*", std::nullopt, F::Number},
      // A last byte at the top would make the size (last + 1) wrap to 0.
      {"bytes 0-18446744073709551615/*", std::nullopt, F::Number},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_content_range(c.value);
    if (c.range) {
      ASSERT_TRUE(parsed.ok()) << c.value;
      EXPECT_EQ(*parsed, *c.range) << c.value;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.value;
      EXPECT_EQ(parsed.error(), c.fault) << c.value;
    }
  }
}

}  // namespace
}  // namespace murmex::http
