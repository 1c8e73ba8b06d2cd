#include "settings/bindings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_record.h"

namespace murmex::settings {
namespace {

using Json = nlohmann::json;

TEST(ShortcutBindings, ReadsObjectAndArrayMembers) {
  const auto parsed = json::read_value<BindingMap>(Json::parse(R"({
    "transcribe": {"current_binding": "f9", "default_binding": "ctrl+space", "description": "d",
                   "hint": {"ignored": [1, 2]}, "id": "transcribe", "name": "Transcribe"},
    "Other": ["x", "X", "", "", "alt+x"]
  })"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const BindingMap expected = {
      {"transcribe", {"transcribe", "Transcribe", "d", "ctrl+space", "f9"}},
      {"Other", {"x", "X", "", "", "alt+x"}},
  };
  EXPECT_EQ(*parsed, expected);

  auto empty = json::read_value<BindingMap>(Json::object());
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(ShortcutBindings, KeepsTheMapKeyEvenWhenItDiffersFromTheId) {
  auto parsed = json::read_value<BindingMap>(Json::parse(R"({"a": ["b", "n", "d", "k", "k"]})"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  ASSERT_EQ(parsed->count("a"), 1u);
  EXPECT_EQ(parsed->at("a").id, "b");
}

TEST(ShortcutBindings, RejectsBadValuesWithExactTexts) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"([])", "invalid type: sequence, expected a map"},
      {R"(null)", "invalid type: null, expected a map"},
      {R"("x")", "invalid type: string \"x\", expected a map"},
      {R"({"t": 5})", "invalid type: integer `5`, expected struct ShortcutBinding"},
      {R"({"t": null})", "invalid type: null, expected struct ShortcutBinding"},
      {R"({"t": "ctrl+a"})", "invalid type: string \"ctrl+a\", expected struct ShortcutBinding"},
      // Missing fields are named in declaration order, whatever the key order.
      {R"({"t": {"id": "t", "name": "n", "description": "d", "default_binding": ""}})",
       "missing field `current_binding`"},
      {R"({"t": {"description": "d", "default_binding": "", "current_binding": ""}})", "missing field `id`"},
      {R"({"t": {"id": "t", "description": "d", "default_binding": "", "current_binding": ""}})",
       "missing field `name`"},
      {R"({"t": {}})", "missing field `id`"},
      {R"({"t": {"id": "t", "name": "n", "description": "d", "default_binding": "", "current_binding": null}})",
       "invalid type: null, expected a string"},
      // A value error wins over a missing field, and the first bad key in byte order is reported.
      {R"({"t": {"name": 1, "current_binding": false}})", "invalid type: boolean `false`, expected a string"},
      {R"({"t": {"ID": "t", "id": 2}})", "invalid type: integer `2`, expected a string"},
      // The first failing member in key order ends the read.
      {R"({"b": 1, "a": 2})", "invalid type: integer `2`, expected struct ShortcutBinding"},
      {R"({"t": []})", "invalid length 0, expected struct ShortcutBinding with 5 elements"},
      {R"({"t": ["a", "b", "c", "d"]})", "invalid length 4, expected struct ShortcutBinding with 5 elements"},
      {R"({"t": ["a", "b", "c", "d", "e", "f"]})", "invalid length 6, expected fewer elements in array"},
      {R"({"t": ["a", "b", 3, "d", "e", "f"]})", "invalid type: integer `3`, expected a string"},
      {R"({"t": ["a", 2.5]})", "invalid type: floating point `2.5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = json::read_value<BindingMap>(Json::parse(c.input));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ShortcutBindings, SerializesCompactlyInDeclarationOrderAndReadsBack) {
  const ShortcutBinding binding{"next_field", "Next \"Field\"", "line\nbreak \\ ok", "ctrl+shift+]", ""};
  std::string out = "prefix:";
  json::append_text<ShortcutBinding>(out, binding);
  EXPECT_EQ(out,
            "prefix:{\"id\":\"next_field\",\"name\":\"Next \\\"Field\\\"\",\"description\":\"line\\nbreak \\\\ ok\","
            "\"default_binding\":\"ctrl+shift+]\",\"current_binding\":\"\"}");

  auto back = json::read_value<BindingMap>(Json{{"k", Json::parse(out.substr(7))}});
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->at("k"), binding);
}

}  // namespace
}  // namespace murmex::settings
