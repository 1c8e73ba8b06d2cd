#include "bridge/arguments.h"

#include <cmath>
#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "common/json_errors.h"
#include "common/json_value.h"

namespace murmex::bridge {

using Json = nlohmann::json;

Arguments::Arguments() : json_(std::make_unique<Json>(Json::object())) {}
Arguments::~Arguments() = default;
Arguments::Arguments(Arguments&&) noexcept = default;
Arguments& Arguments::operator=(Arguments&&) noexcept = default;

Arguments Arguments::from_json(Json value) {
  Arguments args;
  *args.json_ = std::move(value);
  return args;
}

Arguments Arguments::from_bytes(std::string bytes) {
  Arguments args;
  args.json_.reset();
  args.bytes_ = std::make_unique<std::string>(std::move(bytes));
  return args;
}

namespace {

// Deepest nesting of arrays and objects in JSON text, counted outside strings.
// Stops counting once past `limit`, so the scan is linear and cheap.
bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Arguments> Arguments::parse(std::string_view text) {
  if (nests_deeper_than(text, kMaxArgumentDepth))
    return make_error("arguments nest deeper than {} levels", kMaxArgumentDepth);
  // The one reader of outside JSON text, so page arguments draw the line
  // between JSON and not-JSON where every other reader does.
  auto parsed = murmex::json::parse_text(text);
  if (!parsed) return make_error("arguments are not valid JSON: {}", parsed.error());
  return from_json(std::move(parsed).value());
}

Error invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return make_error("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

namespace codec {

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return murmex::json::invalid_type(murmex::json::describe(value), "a boolean");
  return value.get<bool>();
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return murmex::json::invalid_type(murmex::json::describe(value), "a string");
  return value.get<std::string>();
}

namespace {

// Every integer width reads the same way: a whole JSON number within the
// width's range; a fraction is the wrong type, a whole number outside the
// range the wrong value.
template <typename Int>
Result<Int> read_integer(const Json& value, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return murmex::json::invalid_value(murmex::json::describe_unsigned(v), expected);
    return static_cast<Int>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      if (v < 0) return murmex::json::invalid_value(murmex::json::describe_integer(v), expected);
    } else {
      if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
        return murmex::json::invalid_value(murmex::json::describe_integer(v), expected);
    }
    return static_cast<Int>(v);
  }
  return murmex::json::invalid_type(murmex::json::describe(value), expected);
}

// A float parameter takes any JSON number. A value that is not finite in the
// parameter's precision (1e400, or 1e39 for f32) is refused: stored, it would
// later be written out as null and break the record it sits in.
template <typename Float>
Result<Float> read_float(const Json& value, std::string_view expected) {
  if (!value.is_number()) return murmex::json::invalid_type(murmex::json::describe(value), expected);
  const double v = value.get<double>();
  const auto narrowed = static_cast<Float>(v);
  if (!std::isfinite(narrowed)) return murmex::json::invalid_value(murmex::json::describe(value), expected);
  return narrowed;
}

}  // namespace

Result<std::int32_t> read_i32(const Json& value) { return read_integer<std::int32_t>(value, "i32"); }
Result<std::int64_t> read_i64(const Json& value) { return read_integer<std::int64_t>(value, "i64"); }
Result<std::uint32_t> read_u32(const Json& value) { return read_integer<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> read_u64(const Json& value) { return read_integer<std::uint64_t>(value, "u64"); }
Result<float> read_f32(const Json& value) { return read_float<float>(value, "f32"); }
Result<double> read_f64(const Json& value) { return read_float<double>(value, "f64"); }

bool is_null(const Json& value) { return value.is_null(); }

Result<std::vector<const Json*>> sequence(const Json& value) {
  if (!value.is_array()) return murmex::json::invalid_type(murmex::json::describe(value), "a sequence");
  std::vector<const Json*> out;
  out.reserve(value.size());
  for (const auto& item : value) out.push_back(&item);
  return out;
}

Result<std::vector<const Json*>> tuple(const Json& value, std::size_t size) {
  const std::string expected = fmt::format("a tuple of size {}", size);
  if (!value.is_array()) return murmex::json::invalid_type(murmex::json::describe(value), expected);
  if (value.size() != size) return murmex::json::invalid_length(value.size(), expected);
  return sequence(value);
}

Result<std::vector<std::pair<std::string_view, const Json*>>> members(const Json& value) {
  if (!value.is_object()) return murmex::json::invalid_type(murmex::json::describe(value), "a map");
  std::vector<std::pair<std::string_view, const Json*>> out;
  out.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) out.emplace_back(it.key(), &it.value());
  return out;
}

}  // namespace codec

}  // namespace murmex::bridge
