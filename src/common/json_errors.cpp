#include "common/json_errors.h"

#include <fmt/core.h>

#include "common/json_record.h"
#include "common/json_text.h"
#include "common/json_value.h"
#include "common/number_format.h"

namespace murmex::json {

std::string describe_integer(std::int64_t value) { return fmt::format("integer `{}`", value); }
std::string describe_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string describe_float(double value) { return fmt::format("floating point `{}`", format_double(value)); }
std::string describe_string(std::string_view value) {
  std::string out = "string ";
  append_json_string(out, value);
  return out;
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Unsigned:
    case Kind::Negative: return "integer";
    case Kind::Float: return "floating point";
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string describe(const Scalar& value) {
  switch (value.kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return fmt::format("boolean `{}`", value.boolean);
    case Kind::Unsigned: return describe_unsigned(value.unsigned_value);
    case Kind::Negative: return describe_integer(value.negative_value);
    case Kind::Float: return describe_float(value.float_value);
    case Kind::String: return describe_string(value.string);
    case Kind::Array:
    case Kind::Object: break;
  }
  return std::string(kind_name(value.kind));
}

std::string describe(const nlohmann::json& value) {
  ValueSource source(value);
  auto kind = source.peek();
  if (!kind) return "value";
  Scalar scalar;
  scalar.kind = *kind;
  if (*kind != Kind::Array && *kind != Kind::Object) (void)source.take(scalar);
  return describe(scalar);
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return make_error("invalid type: {}, expected {}", found, expected);
}
Error invalid_value(std::string_view found, std::string_view expected) {
  return make_error("invalid value: {}, expected {}", found, expected);
}
Error invalid_length(std::size_t length, std::string_view expected) {
  return make_error("invalid length {}, expected {}", length, expected);
}
Error missing_field(std::string_view name) { return make_error("missing field `{}`", name); }
Error duplicate_field(std::string_view name) { return make_error("duplicate field `{}`", name); }

std::string expected_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> accepted) {
  return make_error("unknown variant `{}`, expected {}", name, expected_list(accepted));
}

Error unknown_field(std::string_view name, std::span<const std::string_view> accepted) {
  if (accepted.empty()) return make_error("unknown field `{}`, there are no fields", name);
  return make_error("unknown field `{}`, expected {}", name, expected_list(accepted));
}

}  // namespace murmex::json
