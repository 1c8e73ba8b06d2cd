// The argument reader through the wrapper frame: every case is a page call
// and the exact reply the page gets.
#include "bridge/arguments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/command_table.h"
#include "bridge/testing/bridge_fixture.h"
#include "bridge/testing/test_commands.h"
#include "common/json_errors.h"
#include "common/testing/json_conformance.h"

namespace murmex::bridge {
namespace {

using test_support::TestMood;
using test_support::TestPoint;

template <typename T>
T echo(T value) {
  return value;
}

// One probe per parameter type; the snake_case name travels as "theValue".
const CommandRow kProbes[] = {
    command<"probe_bool", Sync, &echo<bool>, "the_value">(),
    command<"probe_string", Sync, &echo<std::string>, "the_value">(),
    command<"probe_i32", Sync, &echo<std::int32_t>, "the_value">(),
    command<"probe_i64", Sync, &echo<std::int64_t>, "the_value">(),
    command<"probe_u32", Sync, &echo<std::uint32_t>, "the_value">(),
    command<"probe_u64", Sync, &echo<std::uint64_t>, "the_value">(),
    command<"probe_f32", Sync, &echo<float>, "the_value">(),
    command<"probe_f64", Sync, &echo<double>, "the_value">(),
    command<"probe_optional", Sync, &echo<std::optional<std::string>>, "the_value">(),
    command<"probe_list", Sync, &echo<std::vector<std::string>>, "the_value">(),
    command<"probe_map", Sync, &echo<std::map<std::string, bool>>, "the_value">(),
    command<"probe_pair", Sync, &echo<std::pair<std::string, std::int32_t>>, "the_value">(),
    command<"probe_mood", Sync, &echo<TestMood>, "the_value">(),
    command<"probe_point", Sync, &echo<TestPoint>, "the_value">(),
    command<"probe_async", Async, &echo<std::uint32_t>, "the_value">(),
};

const CommandTable& probes() {
  static const CommandTable table = CommandTable::build(kProbes).value();
  return table;
}

std::string invalid(std::string_view command, std::string_view detail) {
  return "invalid args `theValue` for command `" + std::string(command) + "`: " + std::string(detail);
}

struct Case {
  std::string command;
  std::string args;
  ReplyBody reply;
};

ReplyBody ok(std::string json) { return ReplyBody::success(std::move(json)); }
ReplyBody err(std::string text) { return ReplyBody::failure(std::move(text)); }

TEST(ArgumentReader, RepliesWithTheExactTextForEachCase) {
  const std::string missing = "command probe_bool missing required key theValue";
  const Case cases[] = {
      // Present and well typed; keys no parameter names are ignored.
      {"probe_bool", R"({"theValue": true})", ok("true")},
      {"probe_bool", R"({"theValue": false, "the_value": 1, "other": [1]})", ok("false")},
      {"probe_string", R"({"theValue": "a\"b"})", ok(R"("a\"b")")},
      // Missing keys, and arguments that are not an object at all.
      {"probe_bool", R"({})", err(invalid("probe_bool", missing))},
      {"probe_bool", R"({"the_value": true})", err(invalid("probe_bool", missing))},
      {"probe_bool", R"([true])", err(invalid("probe_bool", missing))},
      {"probe_bool", R"("theValue")", err(invalid("probe_bool", missing))},
      {"probe_bool", R"(null)", err(invalid("probe_bool", missing))},
      // No coercion between JSON types.
      {"probe_bool", R"({"theValue": "true"})", err(invalid("probe_bool", R"(invalid type: string "true", expected a boolean)"))},
      {"probe_bool", R"({"theValue": 1})", err(invalid("probe_bool", "invalid type: integer `1`, expected a boolean"))},
      {"probe_bool", R"({"theValue": null})", err(invalid("probe_bool", "invalid type: null, expected a boolean"))},
      {"probe_string", R"({"theValue": 5})", err(invalid("probe_string", "invalid type: integer `5`, expected a string"))},
      {"probe_string", R"({"theValue": {}})", err(invalid("probe_string", "invalid type: map, expected a string"))},
      // Integer widths: the edges pass, one past them is the wrong value.
      {"probe_i32", R"({"theValue": 2147483647})", ok("2147483647")},
      {"probe_i32", R"({"theValue": -2147483648})", ok("-2147483648")},
      {"probe_i32", R"({"theValue": 2147483648})", err(invalid("probe_i32", "invalid value: integer `2147483648`, expected i32"))},
      {"probe_i32", R"({"theValue": -2147483649})", err(invalid("probe_i32", "invalid value: integer `-2147483649`, expected i32"))},
      {"probe_i64", R"({"theValue": -9223372036854775808})", ok("-9223372036854775808")},
      {"probe_i64", R"({"theValue": 9223372036854775808})",
       err(invalid("probe_i64", "invalid value: integer `9223372036854775808`, expected i64"))},
      {"probe_u32", R"({"theValue": 4294967295})", ok("4294967295")},
      {"probe_u32", R"({"theValue": 4294967296})", err(invalid("probe_u32", "invalid value: integer `4294967296`, expected u32"))},
      {"probe_u32", R"({"theValue": -1})", err(invalid("probe_u32", "invalid value: integer `-1`, expected u32"))},
      {"probe_u64", R"({"theValue": 18446744073709551615})", ok("18446744073709551615")},
      {"probe_u64", R"({"theValue": -1})", err(invalid("probe_u64", "invalid value: integer `-1`, expected u64"))},
      {"probe_u64", R"({"theValue": 0})", ok("0")},
      // A float where an integer is expected is the wrong type, even when whole.
      {"probe_u64", R"({"theValue": 1.5})", err(invalid("probe_u64", "invalid type: floating point `1.5`, expected u64"))},
      {"probe_i32", R"({"theValue": 2.0})", err(invalid("probe_i32", "invalid type: floating point `2.0`, expected i32"))},
      {"probe_u64", R"({"theValue": 1e3})", err(invalid("probe_u64", "invalid type: floating point `1000.0`, expected u64"))},
      {"probe_u64", R"({"theValue": "7"})", err(invalid("probe_u64", R"(invalid type: string "7", expected u64)"))},
      // Floats take any finite number.
      {"probe_f64", R"({"theValue": 3})", ok("3.0")},
      {"probe_f64", R"({"theValue": -2.5})", ok("-2.5")},
      {"probe_f32", R"({"theValue": 0.1})", ok("0.1")},
      // Beyond single precision: refused rather than stored as infinity.
      {"probe_f32", R"({"theValue": 1e39})",
       err(invalid("probe_f32", "invalid value: " + json::describe_float(1e39) + ", expected f32"))},
      {"probe_f64", R"({"theValue": true})", err(invalid("probe_f64", "invalid type: boolean `true`, expected f64"))},
      // Optional values: absent or null read as none.
      {"probe_optional", R"({})", ok("null")},
      {"probe_optional", R"({"theValue": null})", ok("null")},
      {"probe_optional", R"([])", ok("null")},
      {"probe_optional", R"({"theValue": "x"})", ok(R"("x")")},
      {"probe_optional", R"({"theValue": 5})", err(invalid("probe_optional", "invalid type: integer `5`, expected a string"))},
      // Lists, maps and pairs.
      {"probe_list", R"({"theValue": ["a", "b"]})", ok(R"(["a","b"])")},
      {"probe_list", R"({"theValue": []})", ok("[]")},
      {"probe_list", R"({"theValue": ["a", 1]})", err(invalid("probe_list", "invalid type: integer `1`, expected a string"))},
      {"probe_list", R"({"theValue": "a"})", err(invalid("probe_list", R"(invalid type: string "a", expected a sequence)"))},
      {"probe_map", R"({"theValue": {"b": true, "a": false}})", ok(R"({"a":false,"b":true})")},
      {"probe_map", R"({"theValue": ["a"]})", err(invalid("probe_map", "invalid type: sequence, expected a map"))},
      {"probe_pair", R"({"theValue": ["a", 2]})", ok(R"(["a",2])")},
      {"probe_pair", R"({"theValue": ["a"]})", err(invalid("probe_pair", "invalid length 1, expected a tuple of size 2"))},
      // Enumerations match their stored names exactly.
      {"probe_mood", R"({"theValue": "busy"})", ok(R"("busy")")},
      {"probe_mood", R"({"theValue": "Busy"})", err(invalid("probe_mood", "unknown variant `Busy`, expected `calm` or `busy`"))},
      {"probe_mood", R"({"theValue": 1})", err(invalid("probe_mood", "invalid type: integer `1`, expected string or map"))},
      // Records.
      {"probe_point", R"({"theValue": {"x": 1, "y": 2}})", ok(R"({"x":1.0,"y":2.0,"label":null})")},
      {"probe_point", R"({"theValue": {"x": 1}})", err(invalid("probe_point", "missing field `y`"))},
  };
  test_support::BridgeFixture f(probes());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(f.pages->call_and_wait(c.command, c.args), c.reply);
  }
}

// The parsed value keeps one of a repeated key's values; the page still gets
// the refusal, for the argument that holds the repeat, wherever it sits.
TEST(ArgumentReader, RefusesAKeyRepeatedAtTheTopOrAnywhereInside) {
  const Case cases[] = {
      {"probe_bool", R"({"theValue": true, "theValue": false})", err(invalid("probe_bool", "duplicate field `theValue`"))},
      {"probe_optional", R"({"theValue": null, "theValue": "x"})",
       err(invalid("probe_optional", "duplicate field `theValue`"))},
      {"probe_point", R"({"theValue": {"x": 1, "y": 2, "x": 3}})", err(invalid("probe_point", "duplicate field `x`"))},
      // A key the record does not read counts too, and only the first repeat is named.
      {"probe_point", R"({"theValue": {"x": 1, "y": 2, "z": 0, "z": 0, "y": 2}})",
       err(invalid("probe_point", "duplicate field `z`"))},
      {"probe_list", R"({"theValue": ["a", {"k": 1, "k": 2}]})", err(invalid("probe_list", "duplicate field `k`"))},
      {"probe_map", R"({"theValue": {"a": true, "a": false}})", err(invalid("probe_map", "duplicate field `a`"))},
      {"probe_string", R"({"theValue": "s", "other": {"deep": [[{"q": 1, "q": 1}]]}})", ok(R"("s")")},
      // The same key in different objects is no repeat.
      {"probe_list", R"({"theValue": ["a"], "x": {"theValue": 1}, "y": {"theValue": 2}})", ok(R"(["a"])")},
  };
  test_support::BridgeFixture f(probes());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(f.pages->call_and_wait(c.command, c.args), c.reply);
  }
}

TEST(ArgumentReader, BytesPayloadIsRefusedForEveryNamedArgument) {
  test_support::BridgeFixture f(probes());
  for (std::string command : {"probe_bool", "probe_optional", "probe_async"}) {
    auto reply = f.pages->call(PageCall{command, Arguments::from_bytes("\x01\x02"), {"main", "main"}, PageOrigin::own_page()});
    EXPECT_EQ(*reply.recv(), err(invalid(command, "command " + command +
                                                      " expected a value for key theValue but the IPC call used a bytes payload")));
  }
  // A command without named parameters does not look at the body.
  test_support::BridgeFixture commands;
  auto reply = commands.pages->call(PageCall{"do_nothing", Arguments::from_bytes("raw"), {"main", "main"}, PageOrigin::own_page()});
  EXPECT_EQ(*reply.recv(), ok("null"));
}

TEST(ArgumentReader, ReadsInDeclarationOrderAndReportsOnlyTheFirstFailure) {
  test_support::BridgeFixture f;
  const Case cases[] = {
      {"divide", R"({"dividend": "x", "divisor": "y"})",
       err(R"(invalid args `dividend` for command `divide`: invalid type: string "x", expected i64)")},
      {"divide", R"({"divisor": 0})", err("invalid args `dividend` for command `divide`: command divide missing required key dividend")},
      {"divide", R"({"dividend": 7, "divisor": 0})", err("division by zero")},
      {"divide", R"({"dividend": 7, "divisor": 2})", ok("3")},
      // Multi-word names travel in camelCase.
      {"delayed_echo", R"({"text": "a", "delay_ms": 0})",
       err("invalid args `delayMs` for command `delayed_echo`: command delayed_echo missing required key delayMs")},
      // The state parameter comes after `by`: a bad `by` is reported first,
      // then the missing service with its own text.
      {"bump_counter", R"({})", err("invalid args `by` for command `bump_counter`: command bump_counter missing required key by")},
      {"bump_counter", R"({"by": 1})",
       err("state not managed for field `counter` on command `bump_counter`. You must call `.manage()` before using this command")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(f.pages->call_and_wait(c.command, c.args), c.reply);
  }
  f.app->state().manage(std::make_shared<test_support::TestCounter>());
  EXPECT_EQ(f.pages->call_and_wait("bump_counter", R"({"by": 2})"), ok("2"));
  EXPECT_EQ(f.pages->call_and_wait("bump_counter", R"({"by": 3})"), ok("5"));
}

TEST(ArgumentReader, ParsesPageTextWithinBounds) {
  const std::pair<std::string, std::string> refused[] = {
      {"{", "arguments are not valid JSON"},
      {"", "arguments are not valid JSON"},
      {R"({"a": 1} x)", "arguments are not valid JSON"},
      {R"({"a": 1e400})", "arguments are not valid JSON"},
      {std::string(65, '[') + std::string(65, ']'), "arguments nest deeper than 64 levels"},
      {"{\"a\":" + std::string(100000, '[') , "arguments nest deeper than 64 levels"},
  };
  for (const auto& [text, prefix] : refused) {
    auto parsed = Arguments::parse(text);
    ASSERT_FALSE(parsed.ok()) << text.substr(0, 20);
    EXPECT_TRUE(parsed.error().starts_with(prefix)) << parsed.error();
  }
  // Brackets inside strings do not count, and 64 levels are fine.
  EXPECT_TRUE(Arguments::parse(R"({"a": ")" + std::string(1000, '[') + R"("})").ok());
  EXPECT_TRUE(Arguments::parse(std::string(64, '[') + std::string(64, ']')).ok());
}

// Page arguments are outside JSON like any other: the shared case list.
TEST(ArgumentReader, AcceptsExactlyTheValidJsonTexts) {
  for (const auto& c : murmex::test_support::json_conformance_cases()) {
    SCOPED_TRACE(c.what);
    auto parsed = Arguments::parse(c.text);
    EXPECT_EQ(parsed.ok(), c.valid) << (parsed.ok() ? std::string("accepted") : parsed.error());
    if (!parsed.ok()) {
      EXPECT_TRUE(parsed.error().starts_with("arguments are not valid JSON: ")) << parsed.error();
    }
  }
}

}  // namespace
}  // namespace murmex::bridge
