#include "common/json_text.h"

#include <cmath>

#include <fmt/core.h>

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

std::string& ObjectWriter::key(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  append_json_string(out_, name);
  out_ += ':';
  return out_;
}

void ObjectWriter::string(std::string_view name, std::string_view value) { append_json_string(key(name), value); }
void ObjectWriter::boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
void ObjectWriter::null(std::string_view name) { key(name) += "null"; }
void ObjectWriter::integer(std::string_view name, std::int64_t value) { key(name) += fmt::format("{}", value); }
void ObjectWriter::unsigned_integer(std::string_view name, std::uint64_t value) { key(name) += fmt::format("{}", value); }
void ObjectWriter::number(std::string_view name, double value) {
  key(name) += std::isfinite(value) ? format_double(value) : "null";
}
void ObjectWriter::number_float(std::string_view name, float value) {
  key(name) += std::isfinite(value) ? format_float(value) : "null";
}
void ObjectWriter::raw(std::string_view name, std::string_view json) { key(name) += json; }

}  // namespace murmex::json
