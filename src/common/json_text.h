// Compact JSON text writing: string escaping, and a member-by-member object
// writer for small replies written by hand. Records with a field table are
// written through json_record.h instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_write.h"

namespace murmex::json {

// Appends `text` as a JSON string. Escapes the quotation mark, the backslash and
// U+0000..U+001F only (\b \t \n \f \r short forms, \u00xx lowercase otherwise);
// every other byte, "/" and U+007F included, is copied as it is.
void append_json_string(std::string& out, std::string_view text);

// Writes one object's members in the order they are added: "{", members separated
// by ",", "}". No whitespace anywhere.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : sink_(out) { sink_.begin_object(); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // Starts a member: separator, key, colon. The caller appends the value.
  std::string& key(std::string_view name) {
    sink_.key(name);
    return sink_.out();
  }

  void string(std::string_view name, std::string_view value) { sink_.key(name), sink_.string(value); }
  void boolean(std::string_view name, bool value) { sink_.key(name), sink_.boolean(value); }
  void null(std::string_view name) { sink_.key(name), sink_.null(); }
  void integer(std::string_view name, std::int64_t value) { sink_.key(name), sink_.integer(value); }
  void unsigned_integer(std::string_view name, std::uint64_t value) { sink_.key(name), sink_.unsigned_integer(value); }
  void number(std::string_view name, double value) { sink_.key(name), sink_.number(value); }       // null when not finite
  void number_float(std::string_view name, float value) { sink_.key(name), sink_.number(value); }  // shortest float text
  void raw(std::string_view name, std::string_view json) { sink_.key(name), sink_.raw(json); }

  void finish() { sink_.end_object(); }

 private:
  TextSink sink_;
};

}  // namespace murmex::json
