#include "models/strict_json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "common/json_errors.h"
#include "common/unicode.h"

namespace murmex::models::strict_json {

Error Reader::error(std::string message) const {
  std::size_t line = 1;
  std::size_t column = 0;
  const std::size_t end = std::min(pos_, text_.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return make_error("{} at line {} column {}", message, line, column);
}

void Reader::skip_white_space() {
  while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
}

Status Reader::expect_value_start() {
  skip_white_space();
  if (at_end()) return error("EOF while parsing a value");
  return {};
}

Status Reader::enter(bool object) {
  if (open_.size() >= max_depth_) return error("recursion limit exceeded");
  open_.push_back(Frame{object, false});
  ++pos_;
  return {};
}

Error Reader::type_error_here(std::string_view expected) {
  // Describe what stands here, as far as its first token.
  const char c = text_[pos_];
  std::string found;
  if (c == '{') {
    found = "map";
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '"') {
    auto s = string_token();
    if (!s) return std::move(s).take_error();
    found = json::describe_string(*s);
  } else if (c == 't' || c == 'f' || c == 'n') {
    std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
    if (text_.substr(pos_, word.size()) != word) return error("expected value");
    pos_ += word.size();
    found = c == 'n' ? "null" : fmt::format("boolean `{}`", word);
  } else {
    auto n = number_token();
    if (!n) return std::move(n).take_error();
    found = describe_number(*n);
  }
  return error(json::invalid_type(found, expected));
}

std::string Reader::describe_number(const Number& n) const {
  if (n.integer) {
    if (n.negative) {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
      if (ec == std::errc()) return json::describe_integer(v);
    } else {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
      if (ec == std::errc()) return json::describe_unsigned(v);
    }
  }
  return json::describe_float(std::strtod(n.text.c_str(), nullptr));
}

Result<std::string> Reader::string_token() {
  ++pos_;  // the opening quote
  std::string out;
  while (true) {
    if (at_end()) return error("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    ++pos_;
    if (at_end()) return error("EOF while parsing a string");
    const char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      case '/': out += '/'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'u': break;
      default: return error("invalid escape");
    }
    auto hex4 = [&]() -> std::optional<std::uint32_t> {
      if (pos_ + 4 > text_.size()) return std::nullopt;
      std::uint32_t v = 0;
      auto [p, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, v, 16);
      if (ec != std::errc() || p != text_.data() + pos_ + 4) return std::nullopt;
      pos_ += 4;
      return v;
    };
    auto unit = hex4();
    if (!unit) return error("invalid escape");
    std::uint32_t code = *unit;
    if (code >= 0xDC00 && code <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return error("unexpected end of hex escape");
      pos_ += 2;
      auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return error("lone leading surrogate in hex escape");
      code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
    }
    unicode::append_utf8(out, static_cast<char32_t>(code));
  }
}

Result<Reader::Number> Reader::number_token() {
  Number n;
  const std::size_t start = pos_;
  auto digit = [&] { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (!at_end() && text_[pos_] == '-') {
    n.negative = true;
    ++pos_;
  }
  if (!digit()) return error("expected value");
  if (text_[pos_] == '0') {
    ++pos_;
    if (digit()) return error("invalid number");
  } else {
    while (digit()) ++pos_;
  }
  n.integer = true;
  if (!at_end() && text_[pos_] == '.') {
    ++pos_;
    if (!digit()) return error("invalid number");
    while (digit()) ++pos_;
    n.integer = false;
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit()) return error("invalid number");
    while (digit()) ++pos_;
    n.integer = false;
  }
  n.text = std::string(text_.substr(start, pos_ - start));
  return n;
}

Status Reader::begin_object(std::string_view expected) {
  if (auto s = expect_value_start(); !s) return s;
  if (text_[pos_] != '{') return type_error_here(expected);
  return enter(true);
}

Result<std::optional<std::string>> Reader::next_key() {
  skip_white_space();
  if (at_end()) return error("EOF while parsing an object");
  if (text_[pos_] == '}') {
    ++pos_;
    open_.pop_back();
    return std::optional<std::string>();
  }
  if (open_.back().started) {
    if (text_[pos_] != ',') return error("expected `,` or `}`");
    ++pos_;
    skip_white_space();
    if (at_end()) return error("EOF while parsing an object");
    if (text_[pos_] == '}') return error("trailing comma");
  }
  if (text_[pos_] != '"') return error("key must be a string");
  auto key = string_token();
  if (!key) return std::move(key).take_error();
  skip_white_space();
  if (at_end()) return error("EOF while parsing an object");
  if (text_[pos_] != ':') return error("expected `:`");
  ++pos_;
  open_.back().started = true;
  return std::optional<std::string>(std::move(*key));
}

Status Reader::begin_array(std::string_view expected) {
  if (auto s = expect_value_start(); !s) return s;
  if (text_[pos_] != '[') return type_error_here(expected);
  return enter(false);
}

Result<bool> Reader::has_element() {
  skip_white_space();
  if (at_end()) return error("EOF while parsing a list");
  if (text_[pos_] == ']') {
    ++pos_;
    open_.pop_back();
    return false;
  }
  if (open_.back().started) {
    if (text_[pos_] != ',') return error("expected `,` or `]`");
    ++pos_;
    skip_white_space();
    if (at_end()) return error("EOF while parsing a list");
    if (text_[pos_] == ']') return error("trailing comma");
  }
  open_.back().started = true;
  return true;
}

bool Reader::next_is_null() {
  skip_white_space();
  if (text_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return true;
  }
  return false;
}

Result<std::string> Reader::read_string(std::string_view expected) {
  if (auto s = expect_value_start(); !s) return std::move(s).take_error();
  if (text_[pos_] != '"') return type_error_here(expected);
  return string_token();
}

Result<bool> Reader::read_bool(std::string_view expected) {
  if (auto s = expect_value_start(); !s) return std::move(s).take_error();
  if (text_.substr(pos_, 4) == "true") {
    pos_ += 4;
    return true;
  }
  if (text_.substr(pos_, 5) == "false") {
    pos_ += 5;
    return false;
  }
  return type_error_here(expected);
}

Result<std::uint64_t> Reader::read_u64(std::string_view expected) {
  if (auto s = expect_value_start(); !s) return std::move(s).take_error();
  const char c = text_[pos_];
  if (c != '-' && (c < '0' || c > '9')) return type_error_here(expected);
  auto n = number_token();
  if (!n) return std::move(n).take_error();
  if (!n->integer) return error(json::invalid_type(describe_number(*n), expected));
  if (n->negative) return error(json::invalid_value(describe_number(*n), expected));
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), v);
  if (ec != std::errc()) return error(json::invalid_type(describe_number(*n), expected));
  return v;
}

Result<std::uint32_t> Reader::read_u32(std::string_view expected) {
  auto v = read_u64(expected);
  if (!v) return std::move(v).take_error();
  if (*v > std::numeric_limits<std::uint32_t>::max()) {
    return error(json::invalid_value(json::describe_unsigned(*v), expected));
  }
  return static_cast<std::uint32_t>(*v);
}

Result<float> Reader::read_f32(std::string_view expected) {
  if (auto s = expect_value_start(); !s) return std::move(s).take_error();
  const char c = text_[pos_];
  if (c != '-' && (c < '0' || c > '9')) return type_error_here(expected);
  auto n = number_token();
  if (!n) return std::move(n).take_error();
  return static_cast<float>(std::strtod(n->text.c_str(), nullptr));
}

Status Reader::skip_value() {
  // Iterative, so any nesting within the bound costs no stack: read one value,
  // then close the containers that end after it, up to the next value to read.
  const std::size_t base = open_.size();
  while (true) {
    if (auto s = expect_value_start(); !s) return s;
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      if (auto s = enter(c == '{'); !s) return s;
    } else if (c == '"') {
      if (auto s = string_token(); !s) return std::move(s).take_error();
    } else if (c == 't' || c == 'f' || c == 'n') {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (text_.substr(pos_, word.size()) != word) return error("expected value");
      pos_ += word.size();
    } else if (auto n = number_token(); !n) {
      return std::move(n).take_error();
    }
    while (open_.size() > base) {
      if (open_.back().object) {
        auto key = next_key();
        if (!key) return std::move(key).take_error();
        if (*key) break;  // a member's value follows
      } else {
        auto more = has_element();
        if (!more) return std::move(more).take_error();
        if (*more) break;
      }
    }
    if (open_.size() == base) return {};
  }
}

Status Reader::finish() {
  skip_white_space();
  if (!at_end()) return error("trailing characters");
  return {};
}

}  // namespace murmex::models::strict_json
