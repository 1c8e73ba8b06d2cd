// Compact JSON text writing: string escaping and a member-by-member object
// writer, for replies whose key order and number rendering are fixed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace murmex::json {

// Appends `text` as a JSON string. Escapes the quotation mark, the backslash and
// U+0000..U+001F only (\b \t \n \f \r short forms, \u00xx lowercase otherwise);
// every other byte, "/" and U+007F included, is copied as it is.
void append_json_string(std::string& out, std::string_view text);

// Writes one object's members in the order they are added: "{", members separated
// by ",", "}". No whitespace anywhere.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // Starts a member: separator, key, colon. The caller appends the value.
  std::string& key(std::string_view name);

  void string(std::string_view name, std::string_view value);
  void boolean(std::string_view name, bool value);
  void null(std::string_view name);
  void integer(std::string_view name, std::int64_t value);
  void unsigned_integer(std::string_view name, std::uint64_t value);
  void number(std::string_view name, double value);        // null when not finite
  void number_float(std::string_view name, float value);   // shortest float text; null when not finite
  void raw(std::string_view name, std::string_view json);  // a value already written as JSON text

  void finish() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace murmex::json
