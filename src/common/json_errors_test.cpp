#include "common/json_errors.h"

#include <array>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_record.h"
#include "common/json_value.h"
#include "common/number_format.h"

namespace murmex::json {
namespace {

using Json = nlohmann::json;

// A data-less enumeration value read from a parsed value, as the records'
// enumerations are: the index of the matched name.
Result<std::size_t> read_unit_variant(const Json& value, std::span<const std::string_view> accepted) {
  const EnumSpec spec{accepted};
  ValueSource source(value);
  Reader reader(source);
  std::size_t ordinal = 0;
  if (!read_enum(reader, spec, EnumForm::NameOrSingleKeyMap, ordinal)) return Error{reader.take_error().text};
  return ordinal;
}

TEST(JsonDescribe, NamesEveryKindOfValue) {
  struct Case { Json value; const char* text; };
  const Case cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json::parse("-5"), "integer `-5`"},
      {Json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {Json::parse("60.0"), "floating point `60.0`"},
      {Json::parse("0.18"), "floating point `0.18`"},
      {Json("a\"b"), "string \"a\\\"b\""},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.text) << c.value.dump();
}

TEST(JsonUnitVariant, StringAndSingleKeyObjectForms) {
  constexpr std::array<std::string_view, 3> names = {"top", "bottom", "none"};
  EXPECT_EQ(*read_unit_variant(Json("bottom"), names), 1u);
  EXPECT_EQ(*read_unit_variant(Json::parse(R"({"top":null})"), names), 0u);

  struct Case { const char* input; const char* error; };
  const Case cases[] = {
      {R"({"top":1})", "invalid type: integer `1`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"top":null,"bottom":null})", "invalid value: map, expected map with a single key"},
      {R"({"left":1})", "unknown variant `left`, expected one of `top`, `bottom`, `none`"},
      {R"(" top")", "unknown variant ` top`, expected one of `top`, `bottom`, `none`"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(2)", "invalid type: integer `2`, expected string or map"},
      {R"([])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = read_unit_variant(Json::parse(c.input), names);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
  constexpr std::array<std::string_view, 2> two = {"dont_modify", "copy_to_clipboard"};
  EXPECT_EQ(read_unit_variant(Json("x"), two).error(),
            "unknown variant `x`, expected `dont_modify` or `copy_to_clipboard`");
}

TEST(NumberFormat, ShortestRoundTripWithWholeValueSuffix) {
  EXPECT_EQ(format_double(1.0), "1.0");
  EXPECT_EQ(format_double(0.18), "0.18");
  EXPECT_EQ(format_double(static_cast<double>(0.7f)), "0.699999988079071");
  EXPECT_EQ(format_float(0.7f), "0.7");
  EXPECT_EQ(format_float(1.0f), "1.0");
  EXPECT_EQ(format_double(-5.0), "-5.0");
  // Exponents without "+" or leading zeros: the shortest text that reads back.
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {1e21, "1e21"}, {1e-7, "1e-7"}, {-2.5e-300, "-2.5e-300"}, {1e100, "1e100"},
      {1e5, "1e5"},   {123456.0, "123456.0"}, {0.0001, "1e-4"}, {0.001, "0.001"}, {-0.0, "-0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.value), c.text);
    EXPECT_EQ(std::stod(format_double(c.value)), c.value) << c.text;
  }
  EXPECT_EQ(format_float(1e-7f), "1e-7");
  EXPECT_EQ(format_float(3.4028235e38f), "3.4028235e38");
}

}  // namespace
}  // namespace murmex::json
