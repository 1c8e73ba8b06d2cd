// A small command table of the bridge's own, for its tests, the page host's
// test build and the benchmarks: one command of each shape (sync and async,
// value, fallible, no result, managed state, records and enumerations,
// events, a command that throws).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/command_table.h"
#include "bridge/events.h"

namespace murmex::bridge::test_support {

enum class TestMood { Calm, Busy };

struct TestPoint {
  double x = 0;
  double y = 0;
  std::optional<std::string> label;
};

// A record that refers to itself, for the registry's placeholder rule.
struct TestNode {
  std::string name;
  std::vector<TestNode> children;
};

// The payload of the typed test event.
struct TestTick {
  std::uint64_t count = 0;
};

struct TestCounter {
  std::atomic<std::uint64_t> value{0};
};

const json::EnumSpec& json_enum_names(TestMood);
const json::RecordSpec& json_fields(const TestPoint*);
const json::RecordSpec& json_fields(const TestNode*);
const json::RecordSpec& json_fields(const TestTick*);

// The rows, in table order.
std::span<const CommandRow> test_command_rows();
const CommandTable& test_command_table();
// The typed events of the test table: TestTick as "test-tick".
const TypedEvents& test_typed_events();

}  // namespace murmex::bridge::test_support
