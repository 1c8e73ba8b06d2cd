// Reading the JSON files that come with a downloaded model (tokenizer.json,
// streaming_config.json) as a stream of events: a reader keeps only the few
// values it needs, whatever else the file holds (deep nesting, huge arrays),
// and a syntax error is reported with its line and column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmex::engines {

struct JsonScalar {
  enum class Kind { Null, Boolean, Signed, Unsigned, Float, String };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t signed_value = 0;     // Signed: a negative integer
  std::uint64_t unsigned_value = 0;  // Unsigned: a non-negative integer
  double float_value = 0.0;          // Float: a fraction or an exponent, or an integer beyond 64 bits
  std::string_view string;           // String: valid only during the call
};

// The events of one document, in document order. A member's value follows its
// key; within a container the events of each value nest as usual. A visitor
// that answers false to a begin_ call is not told about that container's
// contents nor its end: the walker skips it (still checking its syntax).
class JsonVisitor {
 public:
  virtual ~JsonVisitor() = default;
  virtual void scalar(const JsonScalar& value) = 0;
  virtual bool begin_object() = 0;
  virtual void key(std::string_view name) = 0;
  virtual void end_object() = 0;
  virtual bool begin_array() = 0;
  virtual void end_array() = 0;
};

// Walks `text` as exactly one JSON value (only JSON white space may follow).
// Returns nothing on success, else the parser's description of the fault with
// its line and column ("parse error at line 2, column 3: syntax error ...").
std::optional<std::string> walk_json(std::string_view text, JsonVisitor& visitor);

}  // namespace murmex::engines
