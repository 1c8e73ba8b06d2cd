#include "bridge/reply_json.h"

#include <cmath>

#include <fmt/format.h>

#include "common/json_text.h"
#include "common/number_format.h"

namespace murmex::bridge::reply_json {

void write_null(std::string& out) { out += "null"; }
void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
void write_string(std::string& out, std::string_view value) { json::append_json_string(out, value); }
void write_signed(std::string& out, std::int64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
void write_unsigned(std::string& out, std::uint64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }

void write_f32(std::string& out, float value) {
  if (!std::isfinite(value)) return write_null(out);
  out += format_float(value);
}

void write_f64(std::string& out, double value) {
  if (!std::isfinite(value)) return write_null(out);
  out += format_double(value);
}

}  // namespace murmex::bridge::reply_json
