// The typed catalogue built from a command table: entries in table order,
// wire parameters only, result forms, and named types registered once.
#include <gtest/gtest.h>

#include "bridge/command_table.h"
#include "bridge/testing/test_commands.h"

namespace murmex::bridge {
namespace {

using D = TypeDescription;
using R = ResultDescription;

TEST(Catalogue, FollowsTheTableEntryForEntry) {
  TypeRegistry types;
  const auto& table = test_support::test_command_table();
  const auto catalogue = table.collect_command_types(types);
  ASSERT_EQ(catalogue.size(), table.rows().size());
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].name, table.rows()[i].name);
    EXPECT_EQ(catalogue[i].is_async, table.rows()[i].kind == Async);
    EXPECT_FALSE(catalogue[i].deprecation.has_value());
  }
}

TEST(Catalogue, DescribesWireParametersAndResults) {
  TypeRegistry types;
  const auto catalogue = test_support::test_command_table().collect_command_types(types);
  auto entry = [&](std::string_view name) -> const CommandSignature& {
    for (const auto& signature : catalogue)
      if (signature.name == name) return signature;
    ADD_FAILURE() << name;
    return catalogue.front();
  };
  const D string = D::of(Primitive::String);
  const D point = D::named(Describe<test_support::TestPoint>::identity());
  const D mood = D::named(Describe<test_support::TestMood>::identity());
  using Params = std::vector<std::pair<std::string, D>>;

  // Declared snake_case names; the delay travels as "delayMs" but is listed as declared.
  EXPECT_EQ(entry("delayed_echo").parameters, (Params{{"text", string}, {"delay_ms", D::of(Primitive::U64)}}));
  EXPECT_EQ(entry("delayed_echo").result, (R{R::Kind::Fallible, string, string}));
  EXPECT_EQ(entry("delayed_echo").doc, "Replies after a delay.\nRuns as a task.");
  EXPECT_TRUE(entry("delayed_echo").is_async);
  // Managed state, the application handle and the calling window are not wire parameters.
  EXPECT_EQ(entry("bump_counter").parameters, (Params{{"by", D::of(Primitive::U32)}}));
  EXPECT_EQ(entry("bump_counter").result, (R{R::Kind::Value, D::of(Primitive::U64), {}}));
  EXPECT_TRUE(entry("where_am_i").parameters.empty());
  EXPECT_EQ(entry("emit_test_event").parameters, (Params{{"event", string}, {"text", string}, {"label", D::optional(string)}}));
  // No result, a fallible result without data, value results of every shape.
  EXPECT_EQ(entry("do_nothing").result, R{});
  EXPECT_EQ(entry("emit_test_event").result, (R{R::Kind::Fallible, D::tuple({}), string}));
  EXPECT_EQ(entry("move_point").parameters, (Params{{"point", point}, {"mood", D::optional(mood)}}));
  EXPECT_EQ(entry("move_point").result, (R{R::Kind::Value, point, {}}));
  EXPECT_EQ(entry("count_words").result, (R{R::Kind::Value, D::map(string, D::of(Primitive::U32)), {}}));
  EXPECT_EQ(entry("first_and_flag").result, (R{R::Kind::Value, D::tuple({string, D::of(Primitive::Bool)}), {}}));
}

TEST(Catalogue, RegistersEachNamedTypeOnceWithItsDefinition) {
  TypeRegistry types;
  test_support::test_command_table().collect_command_types(types);
  // TestPoint is both a parameter and a result, TestNode refers to itself.
  ASSERT_EQ(types.size(), 3u);
  std::vector<std::string> names;
  for (const auto& [id, definition] : types.entries()) {
    names.push_back(id.name);
    ASSERT_TRUE(definition.has_value()) << id.name << " was left a placeholder";
  }
  EXPECT_EQ(names, (std::vector<std::string>{"TestMood", "TestNode", "TestPoint"}));

  const auto* node = types.find("TestNode");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->fields[1].type, D::list(D::named(Describe<test_support::TestNode>::identity())));

  const auto* mood = types.find("TestMood");
  ASSERT_NE(mood, nullptr);
  EXPECT_EQ(mood->kind, NamedTypeDefinition::Kind::Enumeration);
  ASSERT_EQ(mood->variants.size(), 2u);
  EXPECT_EQ(mood->variants[1].name, "busy");
  EXPECT_EQ(mood->variants[1].doc, "Lots to do.");
  EXPECT_EQ(mood->doc, "How a test feels.");

  // A record's field table is its description: keys in table order, doc
  // texts, and which keys a read may leave out.
  const auto* point = types.find("TestPoint");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->doc, "A point with an optional label.");
  EXPECT_EQ(point->fields, (std::vector<FieldDefinition>{
                               {"x", D::of(Primitive::F64), "", false},
                               {"y", D::of(Primitive::F64), "", false},
                               {"label", D::optional(D::of(Primitive::String)), "Shown next to the point.", true},
                           }));

  // Two types of one name from different files keep different identities.
  EXPECT_NE(type_hash("TestMood", "a.cpp"), type_hash("TestMood", "b.cpp"));
  EXPECT_NE(type_hash("TestMood", "a.cpp"), type_hash("TestNode", "a.cpp"));
}

TEST(Catalogue, CamelCaseKeys) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"provider_id", "providerId"}, {"n_ctx", "nCtx"}, {"ms", "ms"}, {"transcription_manager", "transcriptionManager"},
      {"check_icd10_codes", "checkIcd10Codes"}, {"", ""}};
  for (auto [snake, camel] : cases) EXPECT_EQ(camel_case(snake), camel);
  static_assert(kCamelKey<"base_url">.view() == "baseUrl");
}

}  // namespace
}  // namespace murmex::bridge
