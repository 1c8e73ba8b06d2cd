// A strict, schema-driven JSON reader over bytes, for documents that come from
// outside (phrase packs) and the alias lists kept in the phrase database. It
// never builds a tree: the caller asks for the value it expects, so nesting is
// bounded by the record being read and a value of the wrong kind is reported
// before any of its content is read. Every error ends with the position
// " at line {} column {}" (1-based; the column counts bytes of the line read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::phrases {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // The next significant byte after white space, or none at the end.
  std::optional<char> peek();
  bool at_end() { return !peek().has_value(); }

  // Values. `expected` names what the caller wanted, for type errors
  // ("a string", "u64", "struct RawPack").
  Result<std::string> read_string(std::string_view expected = "a string");
  Result<std::uint64_t> read_u64();
  // True when the next value is null (and consumes it).
  bool take_null();

  // Where a walk through one array or object stands.
  struct Walk {
    bool first = true;
  };

  // Arrays: begin_array, then next_element until it yields false; the caller
  // reads each element.
  Status begin_array(std::string_view expected = "a sequence");
  Result<bool> next_element(Walk& walk);

  // Objects: begin_object, then next_key until it yields none; the caller then
  // reads the value. `expected` names the record for type errors.
  Status begin_object(std::string_view expected);
  Result<std::optional<std::string>> next_key(Walk& walk);

  // Only white space may follow the value.
  Status finish();

  // An error at the current position.
  Error error(std::string_view message) const;
  // Describes the value at the cursor without consuming it, as type errors do.
  Error invalid_type_here(std::string_view expected);

 private:
  Result<std::string> parse_string_body();
  Status skip_ws_expect(char c, std::string_view message);
  void advance(std::size_t n = 1);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
};

// Reads a compact or spaced JSON array of strings with nothing but white space
// after it; none when the text is anything else.
std::optional<std::vector<std::string>> read_string_array(std::string_view text);

}  // namespace murmex::phrases
