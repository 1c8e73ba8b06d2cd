#include "settings/bindings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murmex::settings {
namespace {

using nlohmann::json;

TEST(ShortcutBindings, DefaultsHoldTheEightBindingsInOrder) {
  struct Expected {
    const char* id;
    const char* name;
    const char* description;
    const char* keys;
  };
  const Expected expected[] = {
      {"transcribe", "Transcribe", "Converts your speech into text.", "ctrl+space"},
      {"transcribe_with_post_process", "Transcribe with Post-Processing",
       "Converts your speech into text and applies AI post-processing.", "ctrl+shift+space"},
      {"cancel", "Cancel", "Cancels the current recording.", "escape"},
      {"cleanup_selection", "Clean Up Selected Text",
       "Copies the selected text, cleans it up (basic fixes by default, or your post-processing AI if configured), "
       "and pastes it back.",
       "ctrl+shift+u"},
      {"review_selection", "Review Selected Text",
       "Copies the selected text and opens a floating review card near the cursor to proofread (offline) or run an "
       "AI rewrite before pasting it back.",
       "ctrl+shift+e"},
      {"next_field", "Next Field",
       "Selects the next blank ([field] or ***) in the text box you're in, so dictation or typing replaces it.",
       "ctrl+shift+]"},
      {"previous_field", "Previous Field", "Selects the previous blank ([field] or ***) in the text box you're in.",
       "ctrl+shift+["},
      {"clear_fields", "Clear Remaining Fields",
       "Removes the blanks you didn't fill from the phrase that was just inserted.", ""},
  };
  const auto bindings = default_bindings();
  ASSERT_EQ(bindings.size(), std::size(expected));
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(bindings[i].id, expected[i].id);
    EXPECT_EQ(bindings[i].name, expected[i].name);
    EXPECT_EQ(bindings[i].description, expected[i].description);
    EXPECT_EQ(bindings[i].default_binding, expected[i].keys);
    EXPECT_EQ(bindings[i].current_binding, expected[i].keys);
  }
}

TEST(ShortcutBindings, ReadsObjectAndArrayMembers) {
  const auto parsed = binding_map_from_json_value(json::parse(R"({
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

  auto empty = binding_map_from_json_value(json::object());
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(ShortcutBindings, KeepsTheMapKeyEvenWhenItDiffersFromTheId) {
  auto parsed = binding_map_from_json_value(json::parse(R"({"a": ["b", "n", "d", "k", "k"]})"));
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
    auto r = binding_map_from_json_value(json::parse(c.input));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ShortcutBindings, SerializesCompactlyInDeclarationOrderAndReadsBack) {
  const ShortcutBinding binding{"next_field", "Next \"Field\"", "line\nbreak \\ ok", "ctrl+shift+]", ""};
  std::string out = "prefix:";
  serialize_shortcut_binding(out, binding);
  EXPECT_EQ(out,
            "prefix:{\"id\":\"next_field\",\"name\":\"Next \\\"Field\\\"\",\"description\":\"line\\nbreak \\\\ ok\","
            "\"default_binding\":\"ctrl+shift+]\",\"current_binding\":\"\"}");

  auto back = binding_map_from_json_value(json{{"k", json::parse(out.substr(7))}});
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->at("k"), binding);
}

}  // namespace
}  // namespace murmex::settings
