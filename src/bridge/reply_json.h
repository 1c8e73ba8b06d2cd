// Writing a command's result as the JSON text of its reply: null for nothing,
// true/false, numbers in their shortest round-trip form (null when not finite),
// strings, optionals (null when absent), lists, maps, pairs, and records and
// enumerations through their JSON field table or name list
// (common/json_record.h), keys in table order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/type_catalogue.h"
#include "common/json_record.h"

namespace murmex::bridge {

namespace reply_json {
void write_null(std::string& out);
void write_bool(std::string& out, bool value);
void write_string(std::string& out, std::string_view value);
void write_signed(std::string& out, std::int64_t value);
void write_unsigned(std::string& out, std::uint64_t value);
void write_f32(std::string& out, float value);
void write_f64(std::string& out, double value);
}  // namespace reply_json

template <typename T, typename Enable = void>
struct ReplyJson;

template <typename T>
void write_reply_json(std::string& out, const T& value) {
  ReplyJson<T>::write(out, value);
}

template <typename T>
std::string to_reply_json(const T& value) {
  std::string out;
  write_reply_json(out, value);
  return out;
}

template <>
struct ReplyJson<std::monostate> {
  static void write(std::string& out, std::monostate) { reply_json::write_null(out); }
};
template <>
struct ReplyJson<bool> {
  static void write(std::string& out, bool value) { reply_json::write_bool(out, value); }
};
template <>
struct ReplyJson<std::string> {
  static void write(std::string& out, const std::string& value) { reply_json::write_string(out, value); }
};
template <typename Int>
struct ReplyJson<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
  static void write(std::string& out, Int value) {
    if constexpr (std::is_signed_v<Int>) reply_json::write_signed(out, value);
    else reply_json::write_unsigned(out, value);
  }
};
template <>
struct ReplyJson<float> {
  static void write(std::string& out, float value) { reply_json::write_f32(out, value); }
};
template <>
struct ReplyJson<double> {
  static void write(std::string& out, double value) { reply_json::write_f64(out, value); }
};
template <typename T>
struct ReplyJson<std::optional<T>> {
  static void write(std::string& out, const std::optional<T>& value) {
    if (value) write_reply_json(out, *value);
    else reply_json::write_null(out);
  }
};
template <typename T>
struct ReplyJson<std::vector<T>> {
  static void write(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += ',';
      write_reply_json(out, values[i]);
    }
    out += ']';
  }
};
template <typename T>
struct ReplyJson<std::map<std::string, T>> {
  static void write(std::string& out, const std::map<std::string, T>& values) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : values) {
      if (!first) out += ',';
      first = false;
      reply_json::write_string(out, key);
      out += ':';
      write_reply_json(out, value);
    }
    out += '}';
  }
};
template <typename A, typename B>
struct ReplyJson<std::pair<A, B>> {
  static void write(std::string& out, const std::pair<A, B>& value) {
    out += '[';
    write_reply_json(out, value.first);
    out += ',';
    write_reply_json(out, value.second);
    out += ']';
  }
};
// A reply its type's own writer has already produced: for a type whose reply
// form must not be bypassed (the settings record masks its API keys). It is
// described as T.
template <typename T>
struct WrittenJson {
  std::string text;
};
template <typename T>
struct ReplyJson<WrittenJson<T>> {
  static void write(std::string& out, const WrittenJson<T>& value) { out += value.text; }
};
}  // namespace murmex::bridge

template <typename T>
struct murmex::json::Describe<murmex::bridge::WrittenJson<T>> {
  static TypeDescription describe(TypeRegistry& types) { return json::describe<T>(types); }
};

namespace murmex::bridge {

template <typename T>
  requires(json::HasFields<T> || json::HasEnumNames<T> || json::HasCustomCodec<T>)
struct ReplyJson<T> {
  static void write(std::string& out, const T& value) { json::append_text(out, value); }
};

}  // namespace murmex::bridge
