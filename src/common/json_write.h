// Writing JSON through one interface, a Sink: compact text for replies
// (TextSink) or a parsed value for the store (ValueSink in json_value.h).
// Objects keep their members in the order they are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murmex::json {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  // Non-finite numbers are written as null. Record codecs keep them out
  // before they get here (json_record.h).
  virtual void number(double value) = 0;
  virtual void number(float value) = 0;
  virtual void string(std::string_view value) = 0;
  // An object: begin_object, then key followed by one value per member, end_object.
  virtual void begin_object() = 0;
  virtual void key(std::string_view name) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
};

// Appends JSON text to `out`: compact (no white space), or with `indent`
// spaces per level, each member and element on a line of its own and ": "
// after keys. Strings are escaped as append_json_string does (json_text.h);
// numbers are the shortest text that reads back as the same value ("0.18",
// "1e-7", "1e21"), whole floating-point values keep ".0", and a
// single-precision number is the shortest text of the float itself (0.7f
// writes 0.7).
class TextSink final : public Sink {
 public:
  explicit TextSink(std::string& out, int indent = -1) : out_(out), indent_(indent) {}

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

  // Appends a value that is already JSON text, in the place of one value.
  void raw(std::string_view json);
  std::string& out() { return out_; }

 private:
  // Writes the separator an array element needs before its value.
  std::string& value_start();
  void new_line();
  void end_container(char close);

  std::string& out_;
  int indent_;
  struct Level {
    bool array;
    bool first;
  };
  std::vector<Level> levels_;
};

}  // namespace murmex::json
