#include "common/json_text.h"

#include <charconv>
#include <cmath>

#include "common/number_format.h"

namespace murmex::json {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void TextSink::new_line() {
  if (indent_ < 0) return;
  out_ += '\n';
  out_.append(levels_.size() * static_cast<std::size_t>(indent_), ' ');
}

std::string& TextSink::value_start() {
  if (!levels_.empty() && levels_.back().array) {
    if (!levels_.back().first) out_ += ',';
    levels_.back().first = false;
    new_line();
  }
  return out_;
}

void TextSink::end_container(char close) {
  const bool empty = levels_.back().first;
  levels_.pop_back();
  if (!empty) new_line();
  out_ += close;
}

void TextSink::null() { value_start() += "null"; }
void TextSink::boolean(bool value) { value_start() += value ? "true" : "false"; }
namespace {
template <typename Int>
void append_integer(std::string& out, Int value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out.append(buffer, end);
}
}  // namespace

void TextSink::integer(std::int64_t value) { append_integer(value_start(), value); }
void TextSink::unsigned_integer(std::uint64_t value) { append_integer(value_start(), value); }
void TextSink::number(double value) { value_start() += std::isfinite(value) ? format_double(value) : "null"; }
void TextSink::number(float value) { value_start() += std::isfinite(value) ? format_float(value) : "null"; }
void TextSink::string(std::string_view value) { append_json_string(value_start(), value); }
void TextSink::raw(std::string_view json) { value_start() += json; }

void TextSink::begin_object() {
  value_start() += '{';
  levels_.push_back({false, true});
}

void TextSink::key(std::string_view name) {
  if (!levels_.back().first) out_ += ',';
  levels_.back().first = false;
  new_line();
  append_json_string(out_, name);
  out_ += indent_ < 0 ? ":" : ": ";
}

void TextSink::end_object() { end_container('}'); }

void TextSink::begin_array() {
  value_start() += '[';
  levels_.push_back({true, true});
}

void TextSink::end_array() { end_container(']'); }

}  // namespace murmex::json
