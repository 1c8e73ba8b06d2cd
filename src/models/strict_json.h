// A strict pull reader for the compiled-in model data (catalog, default model
// spec): values are taken one by one in text order, unknown keys are skipped
// whatever they hold, nesting is bounded, and every error carries the line
// and column where the reader stood ("... at line 3 column 14").
//
// It stands in for the project's shared field-table reader until that lands;
// the record readers built on it keep one key-to-member table per record so
// they move over unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::models::strict_json {

class Reader {
 public:
  explicit Reader(std::string_view text, std::size_t max_depth = 128) : text_(text), max_depth_(max_depth) {}

  // The error with the reader's position appended.
  Error error(std::string message) const;
  Error error(Error e) const { return error(std::move(e.message)); }

  // Objects: begin_object, then next_key until it yields none (the closing brace).
  Status begin_object(std::string_view expected);
  Result<std::optional<std::string>> next_key();
  // Arrays: begin_array, then has_element before each element.
  Status begin_array(std::string_view expected);
  Result<bool> has_element();

  bool next_is_null();  // consumes the null when it is one
  Result<std::string> read_string(std::string_view expected = "a string");
  Result<bool> read_bool(std::string_view expected = "a boolean");
  Result<std::uint64_t> read_u64(std::string_view expected = "u64");
  Result<std::uint32_t> read_u32(std::string_view expected = "u32");
  Result<float> read_f32(std::string_view expected = "f32");
  // Steps over one value of any kind (nesting bounded like everything else).
  Status skip_value();
  // Only white space may follow.
  Status finish();

 private:
  struct Number {
    std::string text;
    bool integer = false;
    bool negative = false;
  };
  void skip_white_space();
  bool at_end() const { return pos_ >= text_.size(); }
  Status expect_value_start();
  Result<std::string> string_token();
  Result<Number> number_token();
  Status enter(bool object);
  Error type_error_here(std::string_view expected);
  std::string describe_number(const Number& n) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t max_depth_;
  // The open containers: which kind, and whether a member was read (so the
  // next one needs a comma).
  struct Frame {
    bool object = false;
    bool started = false;
  };
  std::vector<Frame> open_;
};

}  // namespace murmex::models::strict_json
