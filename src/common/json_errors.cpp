#include "common/json_errors.h"

#include <nlohmann/json.hpp>

#include "common/json_text.h"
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

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer: return describe_integer(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return describe_unsigned(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return describe_float(value.get<double>());
    case nlohmann::json::value_t::string: return describe_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: break;
  }
  return "unknown value";
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return make_error("invalid type: {}, expected {}", found, expected);
}
Error invalid_type_of(const nlohmann::json& found, std::string_view expected) {
  return invalid_type(describe(found), expected);
}
Error invalid_value(std::string_view found, std::string_view expected) {
  return make_error("invalid value: {}, expected {}", found, expected);
}
Error invalid_value_of(const nlohmann::json& found, std::string_view expected) {
  return invalid_value(describe(found), expected);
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

namespace murmex::json {

Result<std::size_t> read_unit_variant(const nlohmann::json& value, std::span<const std::string_view> accepted) {
  const nlohmann::json* content = nullptr;
  std::string_view name;
  if (value.is_string()) {
    name = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1) return invalid_value("map", "map with a single key");
    auto it = value.begin();
    name = it.key();
    content = &it.value();
  } else {
    return invalid_type_of(value, "string or map");
  }
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (accepted[i] == name) {
      if (content && !content->is_null()) return invalid_type_of(*content, "unit");
      return i;
    }
  }
  return unknown_variant(name, accepted);
}

}  // namespace murmex::json
