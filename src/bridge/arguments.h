// The arguments of one page call (a JSON value, normally an object of
// camelCase keys, or a raw byte body) and the strict reader that turns one
// named argument into a typed value with the exact rejection texts the pages
// rely on. No coercion between JSON types; nothing trimmed or clamped.
//
// Supported parameter types: bool, std::string, std::int32_t, std::int64_t,
// std::uint32_t, std::uint64_t (also size_t), float, double, std::optional<T>,
// std::vector<T>, std::map<std::string, T>, std::pair<A, B>, and every type
// with a JSON field table, name list or codec of its own (common/json_record.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json_record.h"
#include "common/result.h"

namespace murmex::bridge {

class Arguments {
 public:
  // An empty object, as a call without arguments sends.
  Arguments();
  ~Arguments();
  Arguments(Arguments&&) noexcept;
  Arguments& operator=(Arguments&&) noexcept;
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  static Arguments from_json(nlohmann::json value);
  // Parses JSON text from a page. Outside input: the nesting depth is bounded
  // (kMaxArgumentDepth) and a parse failure is an error, never an exception.
  static Result<Arguments> parse(std::string_view text);
  static Arguments from_bytes(std::string bytes);

  bool is_bytes() const { return bytes_ != nullptr; }
  // The JSON value; null for a byte body.
  const nlohmann::json* value() const { return json_.get(); }
  const std::string* bytes() const { return bytes_.get(); }
  // Why the argument under `key` cannot be read when the page's text repeated
  // a key in it, at its top or anywhere inside ("duplicate field `role`");
  // null otherwise. The parsed value keeps only one of the repeats, so this
  // is the only place that still knows.
  const std::string* repeated_key(std::string_view key) const;

 private:
  std::unique_ptr<nlohmann::json> json_;
  std::unique_ptr<std::string> bytes_;
  std::map<std::string, std::string, std::less<>> repeated_;
};

// Deeper argument documents are refused: nothing a page sends legitimately
// nests this far, and deep values make copies and destruction recurse.
inline constexpr int kMaxArgumentDepth = 64;

// "invalid args `{key}` for command `{command}`: {detail}"
Error invalid_args(std::string_view key, std::string_view command, std::string_view detail);
// The detail for a required key that is absent.
std::string missing_key_detail(std::string_view command, std::string_view key);
// The detail for a byte body where a named value was expected.
std::string bytes_payload_detail(std::string_view command, std::string_view key);

// Decoding one JSON value into a parameter type. Every failure is the JSON
// reader's description of the mismatch ("invalid type: string \"x\", expected
// a boolean", "invalid value: integer `-1`, expected u64").
template <typename T, typename Enable = void>
struct ArgCodec;  // specialised per supported type

namespace codec {
Result<bool> read_bool(const nlohmann::json& value);
Result<std::string> read_string(const nlohmann::json& value);
Result<std::int32_t> read_i32(const nlohmann::json& value);
Result<std::int64_t> read_i64(const nlohmann::json& value);
Result<std::uint32_t> read_u32(const nlohmann::json& value);
Result<std::uint64_t> read_u64(const nlohmann::json& value);
Result<float> read_f32(const nlohmann::json& value);
Result<double> read_f64(const nlohmann::json& value);
bool is_null(const nlohmann::json& value);
// The elements of an array ("expected a sequence" otherwise).
Result<std::vector<const nlohmann::json*>> sequence(const nlohmann::json& value);
// An array of exactly `size` elements ("expected a tuple of size {size}").
Result<std::vector<const nlohmann::json*>> tuple(const nlohmann::json& value, std::size_t size);
// The members of an object, in document order ("expected a map" otherwise).
Result<std::vector<std::pair<std::string_view, const nlohmann::json*>>> members(const nlohmann::json& value);
}  // namespace codec

#define MURMEX_BRIDGE_PRIMITIVE_CODEC(type, reader)                                        \
  template <>                                                                               \
  struct ArgCodec<type> {                                                                   \
    static Result<type> decode(const nlohmann::json& value) { return codec::reader(value); } \
  };
MURMEX_BRIDGE_PRIMITIVE_CODEC(bool, read_bool)
MURMEX_BRIDGE_PRIMITIVE_CODEC(std::string, read_string)
MURMEX_BRIDGE_PRIMITIVE_CODEC(std::int32_t, read_i32)
MURMEX_BRIDGE_PRIMITIVE_CODEC(std::int64_t, read_i64)
MURMEX_BRIDGE_PRIMITIVE_CODEC(std::uint32_t, read_u32)
MURMEX_BRIDGE_PRIMITIVE_CODEC(std::uint64_t, read_u64)
MURMEX_BRIDGE_PRIMITIVE_CODEC(float, read_f32)
MURMEX_BRIDGE_PRIMITIVE_CODEC(double, read_f64)
#undef MURMEX_BRIDGE_PRIMITIVE_CODEC

template <typename T>
struct ArgCodec<std::optional<T>> {
  static Result<std::optional<T>> decode(const nlohmann::json& value) {
    if (codec::is_null(value)) return std::optional<T>();
    auto inner = ArgCodec<T>::decode(value);
    if (!inner) return std::move(inner).take_error();
    return std::optional<T>(std::move(inner).value());
  }
};

template <typename T>
struct ArgCodec<std::vector<T>> {
  static Result<std::vector<T>> decode(const nlohmann::json& value) {
    auto items = codec::sequence(value);
    if (!items) return std::move(items).take_error();
    std::vector<T> out;
    out.reserve(items->size());
    for (const nlohmann::json* item : *items) {
      auto element = ArgCodec<T>::decode(*item);
      if (!element) return std::move(element).take_error();
      out.push_back(std::move(element).value());
    }
    return out;
  }
};

template <typename T>
struct ArgCodec<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> decode(const nlohmann::json& value) {
    auto items = codec::members(value);
    if (!items) return std::move(items).take_error();
    std::map<std::string, T> out;
    for (auto& [key, member] : *items) {
      auto element = ArgCodec<T>::decode(*member);
      if (!element) return std::move(element).take_error();
      out.insert_or_assign(std::string(key), std::move(element).value());
    }
    return out;
  }
};

template <typename A, typename B>
struct ArgCodec<std::pair<A, B>> {
  static Result<std::pair<A, B>> decode(const nlohmann::json& value) {
    auto items = codec::tuple(value, 2);
    if (!items) return std::move(items).take_error();
    auto first = ArgCodec<A>::decode(*(*items)[0]);
    if (!first) return std::move(first).take_error();
    auto second = ArgCodec<B>::decode(*(*items)[1]);
    if (!second) return std::move(second).take_error();
    return std::pair<A, B>(std::move(first).value(), std::move(second).value());
  }
};

// Records, enumerations and types with a codec of their own read through
// their JSON field table or name list (common/json_record.h), with that
// reader's texts ("missing field `x`", "unknown variant `y`, expected ...").
template <typename T>
concept HasJsonCodec = json::HasFields<T> || json::HasEnumNames<T> || json::HasCustomCodec<T>;

template <HasJsonCodec T>
struct ArgCodec<T> {
  static Result<T> decode(const nlohmann::json& value) { return json::read_value<T>(value); }
};

}  // namespace murmex::bridge
