#include "bridge/arguments.h"

#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "common/json_errors.h"
#include "common/json_tokenizer.h"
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

// The first key repeated within one object of the value at hand, at any depth,
// read from the text with the strict tokenizer (the parsed value has already
// dropped the repeats). The text parsed already, so a tokenizer failure cannot
// happen; it is treated as "no repeat" all the same.
Status first_repeated_key(json::Source& source, std::optional<std::string>& repeated) {
  auto kind = source.peek();
  if (!kind) return std::move(kind).take_error();
  if (*kind == json::Kind::Object) {
    if (auto entered = source.enter_object(); !entered) return entered;
    std::set<std::string, std::less<>> seen;
    std::string key;
    for (;;) {
      key.clear();  // the tokenizer appends the key to what the string holds
      auto next = source.next_member(key);
      if (!next) return std::move(next).take_error();
      if (*next == json::Source::Next::End) return {};
      if (!repeated && !seen.insert(key).second) repeated = key;
      if (auto inner = first_repeated_key(source, repeated); !inner) return inner;
    }
  }
  if (*kind == json::Kind::Array) {
    if (auto entered = source.enter_array(); !entered) return entered;
    for (;;) {
      auto next = source.next_element();
      if (!next) return std::move(next).take_error();
      if (*next == json::Source::Next::End) return {};
      if (auto inner = first_repeated_key(source, repeated); !inner) return inner;
    }
  }
  json::Scalar scalar;
  return source.take(scalar);
}

// For each top-level argument, the first key repeated at its own level or
// inside its value. Arguments that are not an object name no argument.
std::map<std::string, std::string, std::less<>> repeated_keys(std::string_view text) {
  std::map<std::string, std::string, std::less<>> found;
  json::TextSource source(text, static_cast<std::size_t>(kMaxArgumentDepth) + 1);
  auto kind = source.peek();
  if (!kind || *kind != json::Kind::Object || !source.enter_object()) return found;
  std::set<std::string, std::less<>> seen;
  std::string key;
  for (;;) {
    key.clear();  // the tokenizer appends the key to what the string holds
    auto next = source.next_member(key);
    if (!next || *next == json::Source::Next::End) return found;
    if (!seen.insert(key).second) found.emplace(key, json::duplicate_field(key).message);
    std::optional<std::string> inner;
    if (!first_repeated_key(source, inner)) return found;
    if (inner) found.emplace(key, json::duplicate_field(*inner).message);
  }
}

}  // namespace

const std::string* Arguments::repeated_key(std::string_view key) const {
  auto it = repeated_.find(key);
  return it == repeated_.end() ? nullptr : &it->second;
}

Result<Arguments> Arguments::parse(std::string_view text) {
  if (nests_deeper_than(text, kMaxArgumentDepth))
    return make_error("arguments nest deeper than {} levels", kMaxArgumentDepth);
  // The one reader of outside JSON text, so page arguments draw the line
  // between JSON and not-JSON where every other reader does.
  auto parsed = murmex::json::parse_text(text);
  if (!parsed) return make_error("arguments are not valid JSON: {}", parsed.error());
  Arguments args = from_json(std::move(parsed).value());
  args.repeated_ = repeated_keys(text);
  return args;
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
