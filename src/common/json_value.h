// Parsed JSON values (nlohmann::json) for the strict readers and writers: the
// one bounded parser for outside JSON text, a Source that reads a parsed value
// and a Sink that builds one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/json_read.h"
#include "common/json_write.h"
#include "common/result.h"

namespace murmex::json {

// Parses outside JSON text (a store file, a pack, a catalog) into a value:
// strict JSON, valid UTF-8, no NUL byte anywhere (escaped in strings, as
// "\u0000"), no byte-order mark, nothing after the value, and containers nested at
// most kMaxDepth deep. Deeper text is refused like broken text, since copying,
// writing or destroying such a value would walk off the end of the stack.
Result<nlohmann::json> parse_text(std::string_view text);

// Writes a parsed value through `sink`, without recursion, whatever its depth.
// Strings that are not valid UTF-8 are written with U+FFFD in place of the
// invalid bytes, so the text always parses again.
void write_value(Sink& sink, const nlohmann::json& value);
// The value as JSON text, compact or with `indent` spaces per level, numbers in
// their shortest form ("1e-7" where nlohmann's own dump writes "1e-07").
std::string write_text(const nlohmann::json& value, int indent = -1);

// Reads a parsed value. Objects are visited in the value's own key order,
// which for nlohmann::json is ascending byte order. Integers that are not
// negative read as Unsigned, whichever integer kind the value holds.
class ValueSource final : public Source {
 public:
  explicit ValueSource(const nlohmann::json& value);
  ~ValueSource() override;

  Result<Kind> peek() override;
  Status take(Scalar& out) override;
  Status enter_object() override;
  Result<Next> next_member(std::string& key) override;
  Status enter_array() override;
  Result<Next> next_element() override;
  Status skip() override;
  std::optional<std::size_t> size_hint() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Builds a parsed value. Non-negative integers are held as unsigned, negative
// ones as signed, as the parser holds them; a single-precision number is
// widened exactly (0.7f becomes 0.699999988079071).
class ValueSink final : public Sink {
 public:
  ValueSink();
  ~ValueSink() override;

  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void number(double value) override;
  void number(float value) override;
  void string(std::string_view value) override;
  void begin_object() override;
  void key(std::string_view name) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;

  // Moves the value built into `out`; the sink is empty afterwards.
  void take(nlohmann::json& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace murmex::json
