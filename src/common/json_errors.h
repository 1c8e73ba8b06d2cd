// The error texts of the strict JSON readers, and how they name the value they
// found: "null", "boolean `true`", "integer `-5`", "floating point `60.0`",
// "string \"abc\"", "sequence", "map".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/json_read.h"
#include "common/result.h"

namespace murmex::json {

// How a value found is named in error texts.
std::string describe(const Scalar& value);
std::string describe(const nlohmann::json& value);
std::string describe_integer(std::int64_t value);
std::string describe_unsigned(std::uint64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view value);
// The same without the value, for the log: "string", "integer", "map", ...
std::string_view kind_name(Kind kind);

// "invalid type: {found}, expected {expected}"
Error invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
Error invalid_value(std::string_view found, std::string_view expected);
// "invalid length {n}, expected {expected}"
Error invalid_length(std::size_t length, std::string_view expected);
// "missing field `{name}`"
Error missing_field(std::string_view name);
// "duplicate field `{name}`"
Error duplicate_field(std::string_view name);
// "unknown variant `{name}`, expected {list}"
Error unknown_variant(std::string_view name, std::span<const std::string_view> accepted);
// "unknown field `{name}`, expected {list}" ("there are no fields" when the list is empty)
Error unknown_field(std::string_view name, std::span<const std::string_view> accepted);

// The list of accepted names in an error text: "`a` or `b`", "one of `a`, `b`, `c`";
// a single name reads "`a`".
std::string expected_list(std::span<const std::string_view> names);

}  // namespace murmex::json
