// A strict tokenizer for JSON text that reads it front to back as a Source,
// so a record is read straight from the text (depth first, keys in the order
// written, a repeated key seen as such) and a failure names the line and column
// where the reader stood. Used where those positions matter, such as the brand
// text compiled into the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.h"

namespace murmex::json {

// Accepts RFC 8259 JSON only: no comments, no trailing commas, no byte-order
// mark, strings of valid UTF-8 with valid escapes, numbers that fit a double;
// white space is space, tab, line feed and carriage return. Containers nest at
// most `max_depth` deep (kMaxDepth unless given): a reader that picks a few
// values out of a larger document and passes over the rest may raise it, since
// passing over a value keeps its nesting on the heap (two bytes a level), not on
// the stack. The position of a failure is the last byte looked at:
// the end of a scalar or key, the bracket of a container, the offending byte of
// broken text, or one past the end when the text ends early.
class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text, std::size_t max_depth = kMaxDepth) : text_(text), max_depth_(max_depth) {}

  Result<Kind> peek() override;
  Status take(Scalar& out) override;
  Status enter_object() override;
  Result<Next> next_member(std::string& key) override;
  Status enter_array() override;
  Result<Next> next_element() override;
  Status skip() override;
  std::optional<Position> position() const override;

  // After the top-level value: only white space may follow.
  Status finish();

 private:
  Error fail_at(std::size_t at, std::string message);
  bool at_end() const { return pos_ >= text_.size(); }
  char here() const { return text_[pos_]; }
  void skip_white_space();
  Status consume_colon();
  Status read_string_token(std::string& out);
  Status read_escape(std::string& out);
  Status read_hex4(std::uint32_t& out);
  Status read_literal(std::string_view literal);
  Status scan_number(Scalar& out);
  Status enter(Kind kind);
  Result<Next> next_entry();

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  std::size_t mark_ = 0;
  bool colon_pending_ = false;
  // A number is scanned when peeked; taking it moves past what was scanned.
  std::optional<Scalar> peeked_number_;
  std::size_t peeked_number_end_ = 0;
  struct Level {
    bool object;
    bool first;
  };
  std::vector<Level> levels_;
};

}  // namespace murmex::json
