#include "bridge/testing/test_commands.h"

#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "bridge/events.h"
#include "common/fatal.h"
#include "common/json_errors.h"
#include "common/json_text.h"
#include "platform/testing/test_event_names.h"

namespace murmex::bridge::test_support {

constexpr std::string_view kTestMoodNames[] = {"calm", "busy"};
constexpr std::string_view kTestMoodDocs[] = {"", "Lots to do."};
constexpr json::EnumSpec kTestMood = json::EnumSpec{kTestMoodNames}.of_type("TestMood", "How a test feels.", kTestMoodDocs);
const json::EnumSpec& json_enum_names(TestMood) { return kTestMood; }

constexpr json::FieldSpec kTestPointFields[] = {
    json::field<&TestPoint::x>("x", json::required),
    json::field<&TestPoint::y>("y", json::required),
    json::field<&TestPoint::label>("label", {}, "Shown next to the point."),
};
constexpr json::RecordSpec kTestPoint{.name = "TestPoint", .fields = kTestPointFields,
                                      .doc = "A point with an optional label."};
const json::RecordSpec& json_fields(const TestPoint*) { return kTestPoint; }

constexpr json::FieldSpec kTestNodeFields[] = {
    json::field<&TestNode::name>("name", json::required),
    json::field<&TestNode::children>("children", json::required),
};
constexpr json::RecordSpec kTestNode{"TestNode", kTestNodeFields};
const json::RecordSpec& json_fields(const TestNode*) { return kTestNode; }

constexpr json::FieldSpec kTestTickFields[] = {json::field<&TestTick::count>("count", json::required)};
constexpr json::RecordSpec kTestTick{"TestTick", kTestTickFields};
const json::RecordSpec& json_fields(const TestTick*) { return kTestTick; }

namespace {

std::string echo_text(std::string text) { return text; }

Result<std::int64_t> divide(std::int64_t dividend, std::int64_t divisor) {
  if (divisor == 0) return Error{"division by zero"};
  return dividend / divisor;
}

// Waits on the application's clock, so tests drive it with a manual clock.
Result<std::string> delayed_echo(const AppHandle& app, std::string text, std::uint64_t delay_ms) {
  app.clock().sleep_for(std::chrono::milliseconds(delay_ms));
  return text;
}

std::uint32_t ping(std::uint32_t value) { return value; }

Status emit_test_event(const AppHandle& app, std::string event, std::string text, std::optional<std::string> label) {
  std::string payload;
  json::ObjectWriter w(payload);
  w.string("text", text);
  w.finish();
  // A probe of the transports: any name goes, as test events are no program events.
  const platform::EventName name = platform::TestEventNames::make(event);
  EventBus bus(app.platform().events);
  return label ? bus.emit_to(*label, name, std::move(payload)) : bus.emit_all(name, std::move(payload));
}

std::uint64_t bump_counter(std::uint32_t by, State<TestCounter> counter) { return counter->value += by; }

TestPoint move_point(TestPoint point, std::optional<TestMood> mood) {
  point.x += 1;
  if (mood == TestMood::Busy) point.y += 1;
  return point;
}

TestNode grow_tree(std::string name) { return TestNode{std::move(name), {TestNode{"leaf", {}}}}; }

std::string where_am_i(const CallingWindow& window) { return window.window; }

void do_nothing() {}

void throw_now() { throw std::runtime_error("boom"); }

std::map<std::string, std::uint32_t> count_words(std::vector<std::string> words) {
  std::map<std::string, std::uint32_t> counts;
  for (auto& word : words) ++counts[word];
  return counts;
}

std::pair<std::string, bool> first_and_flag(std::pair<std::string, bool> pair) { return pair; }

const CommandRow kRows[] = {
    command<"echo_text", Sync, &echo_text, "text">("Replies with the text it was given."),
    command<"divide", Sync, &divide, "dividend", "divisor">(),
    command<"delayed_echo", Async, &delayed_echo, "text", "delay_ms">("Replies after a delay.\nRuns as a task."),
    command<"ping", Sync, &ping, "value">(),
    command<"emit_test_event", Sync, &emit_test_event, "event", "text", "label">(),
    command<"bump_counter", Sync, &bump_counter, "by", "counter">(),
    command<"move_point", Sync, &move_point, "point", "mood">(),
    command<"grow_tree", Sync, &grow_tree, "name">(),
    command<"where_am_i", Sync, &where_am_i>(),
    command<"do_nothing", Sync, &do_nothing>(),
    command<"throw_now", Sync, &throw_now>(),
    command<"throw_later", Async, &throw_now>(),
    command<"count_words", Sync, &count_words, "words">(),
    command<"first_and_flag", Sync, &first_and_flag, "pair">(),
};

}  // namespace

std::span<const CommandRow> test_command_rows() { return kRows; }

const CommandTable& test_command_table() {
  static const CommandTable table = [] {
    auto built = CommandTable::build(kRows);
    if (!built) fatal(built.error());
    return std::move(built).value();
  }();
  return table;
}

const TypedEvents& test_typed_events() {
  static const EventRow rows[] = {typed_event_row<TestTick>(platform::TestEventNames::make("test-tick"))};
  static const TypedEvents* events = new TypedEvents(rows);
  return *events;
}

}  // namespace murmex::bridge::test_support
