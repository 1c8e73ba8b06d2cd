// Strict reading of JSON, the part every reader shares: a Source of values
// (a parsed value or JSON text, see json_value.h and json_tokenizer.h), the
// Reader that walks it and records the first failure, and that failure in two
// forms: the exact text callers get, and a form for the log that names the kind
// and place of the bad value but never the value itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace murmex::json {

// Containers nested deeper than this make outside JSON unreadable. Our records
// are a few levels deep; the limit keeps every walk over a value (copy, write,
// destruction, reading) far away from the end of the stack.
inline constexpr std::size_t kMaxDepth = 128;

enum class Kind { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };

// One scalar value as read. Integers come as Unsigned (0 and up, "-0" included)
// or Negative; a number written with a fraction or an exponent is Float.
struct Scalar {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
  std::string string;
};

// Where a text source stood when it failed (1-based).
struct Position {
  std::size_t line;
  std::size_t column;
};

// A JSON value being read, front to back. Every step may fail on broken text;
// a parsed value never fails.
class Source {
 public:
  enum class Next { Item, End };

  virtual ~Source() = default;
  // The kind of the value at hand, without taking it.
  virtual Result<Kind> peek() = 0;
  // Takes the value at hand, which must be a scalar.
  virtual Status take(Scalar& out) = 0;
  // Enters the object at hand; next_member then gives its keys one by one,
  // each followed by its value, until End (the object is then left).
  virtual Status enter_object() = 0;
  virtual Result<Next> next_member(std::string& key) = 0;
  // Enters the array at hand; next_element says whether another element follows.
  virtual Status enter_array() = 0;
  virtual Result<Next> next_element() = 0;
  // Passes over the value at hand, whatever it holds.
  virtual Status skip() = 0;
  // Entries of the container at hand, where known without reading them.
  virtual std::optional<std::size_t> size_hint() const { return std::nullopt; }
  // Where a text source stands (the last byte it looked at); none for a parsed value.
  virtual std::optional<Position> position() const { return std::nullopt; }
};

// A strict reader's failure.
struct ReadError {
  std::string text;      // the exact text, e.g. invalid type: string "x", expected a boolean
  std::string log_text;  // e.g. invalid type: string, expected a boolean in `push_to_talk`
};

// The result of a strict read. Converts to Result<T>, whose error() is the
// exact text; log_error() is the form that may be written to the log.
template <typename T>
class ReadResult : public Result<T> {
 public:
  ReadResult(T value) : Result<T>(std::move(value)) {}  // NOLINT: implicit by design
  ReadResult(ReadError error)                            // NOLINT
      : Result<T>(Error{std::move(error.text)}), log_error_(std::move(error.log_text)) {}

  const std::string& log_error() const { return log_error_; }

 private:
  std::string log_error_;
};

// What the caller of a read hands to the record's fill functions (see
// json::fill_with), with its type, so a function is never given the wrong thing.
struct Context {
  const void* value = nullptr;
  const void* type = nullptr;
};
template <typename C>
inline constexpr char kContextType = 0;  // its address names the type C
template <typename C>
Context context(const C& value) {
  return Context{&value, &kContextType<C>};
}

// Walks a Source for the codecs. Every step returns false once something
// failed; the first failure is kept, and the steps of the place where it
// happened are added while the codecs unwind (in_field, in_element, ...).
class Reader {
 public:
  explicit Reader(Source& source, Context context = {}) : source_(source), context_(context) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // What the caller of the read passed along for the record's default functions.
  const Context& context() const { return context_; }
  Source& source() { return source_; }

  bool peek(Kind& kind);
  bool take(Scalar& value);
  bool enter_object();
  bool enter_array();
  bool skip();
  // The next member's key, or false in `more` at the end of the object.
  bool next_member(std::string& key, bool& more);
  bool next_element(bool& more);
  std::optional<std::size_t> size_hint() const { return source_.size_hint(); }

  // Failures. Each records the first failure and returns false.
  bool fail(std::string text, std::string log_text);
  // "invalid type: {found}, expected {expected}" for the value at hand; a
  // scalar is taken to describe it, a container is not entered.
  bool invalid_type(std::string_view expected);
  bool invalid_type(const Scalar& found, std::string_view expected);
  bool invalid_value(const Scalar& found, std::string_view expected);
  bool invalid_value(std::string_view found, std::string_view expected);  // found holds no stored value
  bool invalid_length(std::size_t length, std::string_view expected);
  bool missing_field(std::string_view key);
  bool duplicate_field(std::string_view key);
  bool unknown_field(std::string_view key, const std::vector<std::string_view>& accepted);
  bool unknown_variant(std::string_view name, const std::vector<std::string_view>& accepted);

  // Place steps, added innermost first while a failure unwinds; each returns false.
  bool in_field(std::string_view key);
  bool in_element(std::size_t index);
  bool in_member(std::size_t index);  // by position: a map's keys are stored text too

  bool failed() const { return failed_; }
  // The failure, with the source's position appended to both forms when it has one.
  ReadError take_error();

 private:
  bool source_failed(Error error);

  Source& source_;
  Context context_;
  bool failed_ = false;
  ReadError error_;
  std::vector<std::string> place_;  // innermost first
};

}  // namespace murmex::json
