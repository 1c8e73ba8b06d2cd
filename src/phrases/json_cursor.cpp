#include "phrases/json_cursor.h"

#include <charconv>
#include <cmath>
#include <variant>

#include "common/json_errors.h"
#include "common/unicode.h"

namespace murmex::phrases {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at `s[0]` (a byte >= 0x80), or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t min;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; min = 0x80; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; min = 0x800; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; min = 0x10000; cp = b0 & 0x07; }
  else return 0;
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

using Number = std::variant<std::uint64_t, std::int64_t, double>;

}  // namespace

void JsonCursor::advance(std::size_t n) {
  for (std::size_t i = 0; i < n && pos_ < text_.size(); ++i, ++pos_) {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
  }
}

Error JsonCursor::error(std::string_view message) const {
  return make_error("{} at line {} column {}", message, line_, column_);
}

std::optional<char> JsonCursor::peek() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) advance();
  if (pos_ >= text_.size()) return std::nullopt;
  return text_[pos_];
}

Status JsonCursor::skip_ws_expect(char c, std::string_view eof_message) {
  auto next = peek();
  if (!next) return error(eof_message);
  if (*next != c) return error(fmt::format("expected `{}`", c));
  advance();
  return {};
}

Result<std::string> JsonCursor::parse_string_body() {
  // The opening quote has been consumed.
  std::string out;
  for (;;) {
    if (pos_ >= text_.size()) return error("EOF while parsing a string");
    const char c = text_[pos_];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      advance();
      return out;
    }
    if (u < 0x20) {
      advance();
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c == '\\') {
      advance();
      if (pos_ >= text_.size()) return error("EOF while parsing a string");
      const char e = text_[pos_];
      advance();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto read_hex4 = [&]() -> Result<char32_t> {
            char32_t v = 0;
            for (int i = 0; i < 4; ++i) {
              if (pos_ >= text_.size()) return error("EOF while parsing a string");
              const int h = hex_value(text_[pos_]);
              advance();
              if (h < 0) return error("invalid escape");
              v = (v << 4) | static_cast<char32_t>(h);
            }
            return v;
          };
          auto first = read_hex4();
          if (!first) return std::move(first).take_error();
          char32_t cp = *first;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return error("unexpected end of hex escape");
            advance(2);
            auto second = read_hex4();
            if (!second) return std::move(second).take_error();
            if (*second < 0xDC00 || *second > 0xDFFF) return error("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
          }
          unicode::append_utf8(out, cp);
          break;
        }
        default:
          return error("invalid escape");
      }
      continue;
    }
    if (u < 0x80) {
      out += c;
      advance();
      continue;
    }
    const std::size_t len = utf8_sequence_length(text_.substr(pos_));
    if (len == 0) {
      advance();
      return error("invalid unicode code point");
    }
    out.append(text_.substr(pos_, len));
    advance(len);
  }
}

Result<std::string> JsonCursor::read_string(std::string_view expected) {
  auto next = peek();
  if (next != '"') return invalid_type_here(expected);
  advance();
  return parse_string_body();
}

bool JsonCursor::take_null() {
  if (peek() == 'n' && text_.substr(pos_, 4) == "null") {
    advance(4);
    return true;
  }
  return false;
}

namespace {

// Parses a JSON number at the start of `text`; `length` receives the bytes used.
std::optional<Number> parse_number(std::string_view text, std::size_t& length, std::string& fault) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (i >= text.size()) { fault = "EOF while parsing a value"; length = i; return std::nullopt; }
  if (text[i] == '0') {
    ++i;
    if (i < text.size() && is_digit(text[i])) { fault = "invalid number"; length = i + 1; return std::nullopt; }
  } else if (is_digit(text[i])) {
    while (i < text.size() && is_digit(text[i])) ++i;
  } else {
    fault = "invalid number";
    length = i + 1;
    return std::nullopt;
  }
  bool is_float = false;
  if (i < text.size() && text[i] == '.') {
    is_float = true;
    ++i;
    if (i >= text.size() || !is_digit(text[i])) { fault = "invalid number"; length = i + 1; return std::nullopt; }
    while (i < text.size() && is_digit(text[i])) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !is_digit(text[i])) { fault = "invalid number"; length = i + 1; return std::nullopt; }
    while (i < text.size() && is_digit(text[i])) ++i;
  }
  length = i;
  const std::string_view digits = text.substr(0, i);
  if (!is_float) {
    if (!negative) {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (ec == std::errc() && p == digits.data() + digits.size()) return Number{v};
    } else {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (ec == std::errc() && p == digits.data() + digits.size()) return Number{v};
    }
  }
  double d = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (ec != std::errc() || !std::isfinite(d)) { fault = "number out of range"; return std::nullopt; }
  return Number{d};
}

}  // namespace

Error JsonCursor::invalid_type_here(std::string_view expected) {
  auto next = peek();
  if (!next) return error("EOF while parsing a value");
  std::string found;
  switch (*next) {
    case '"': {
      advance();
      auto text = parse_string_body();
      if (!text) return std::move(text).take_error();
      found = json::describe_string(*text);
      break;
    }
    case 'n':
    case 't':
    case 'f': {
      const std::string_view word = *next == 'n' ? "null" : *next == 't' ? "true" : "false";
      if (text_.substr(pos_, word.size()) != word) {
        advance();
        return error("expected ident");
      }
      advance(word.size());
      found = *next == 'n' ? "null" : fmt::format("boolean `{}`", word);
      break;
    }
    case '[': advance(); found = "sequence"; break;
    case '{': advance(); found = "map"; break;
    default: {
      if (*next != '-' && !is_digit(*next)) {
        advance();
        return error("expected value");
      }
      std::size_t length = 0;
      std::string fault;
      auto number = parse_number(text_.substr(pos_), length, fault);
      advance(length);
      if (!number) return error(fault);
      if (auto* u = std::get_if<std::uint64_t>(&*number)) found = json::describe_unsigned(*u);
      else if (auto* s = std::get_if<std::int64_t>(&*number)) found = json::describe_integer(*s);
      else found = json::describe_float(std::get<double>(*number));
    }
  }
  return error(json::invalid_type(found, expected).message);
}

Result<std::uint64_t> JsonCursor::read_u64() {
  auto next = peek();
  if (!next || (*next != '-' && !is_digit(*next))) return invalid_type_here("u64");
  std::size_t length = 0;
  std::string fault;
  auto number = parse_number(text_.substr(pos_), length, fault);
  advance(length);
  if (!number) return error(fault);
  if (auto* u = std::get_if<std::uint64_t>(&*number)) return *u;
  if (auto* s = std::get_if<std::int64_t>(&*number))
    return error(json::invalid_value(json::describe_integer(*s), "u64").message);
  return error(json::invalid_type(json::describe_float(std::get<double>(*number)), "u64").message);
}

Status JsonCursor::begin_array(std::string_view expected) {
  if (peek() != '[') return invalid_type_here(expected);
  advance();
  return {};
}

Result<bool> JsonCursor::next_element(Walk& walk) {
  auto next = peek();
  if (!next) return error("EOF while parsing a list");
  if (walk.first) {
    walk.first = false;
    if (*next == ']') {
      advance();
      return false;
    }
    return true;
  }
  if (*next == ']') {
    advance();
    return false;
  }
  if (*next != ',') {
    advance();
    return error("expected `,` or `]`");
  }
  advance();
  next = peek();
  if (!next) return error("EOF while parsing a value");
  if (*next == ']') {
    advance();
    return error("trailing comma");
  }
  return true;
}

Status JsonCursor::begin_object(std::string_view expected) {
  if (peek() != '{') return invalid_type_here(expected);
  advance();
  return {};
}

Result<std::optional<std::string>> JsonCursor::next_key(Walk& walk) {
  auto next = peek();
  if (!next) return error("EOF while parsing an object");
  if (*next == '}') {
    if (!walk.first) {
      advance();
      return std::optional<std::string>();
    }
    advance();
    return std::optional<std::string>();
  }
  if (!walk.first) {
    if (*next != ',') {
      advance();
      return error("expected `,` or `}`");
    }
    advance();
    next = peek();
    if (!next) return error("EOF while parsing a value");
    if (*next == '}') {
      advance();
      return error("trailing comma");
    }
  }
  walk.first = false;
  if (*next != '"') {
    advance();
    return error("key must be a string");
  }
  advance();
  auto key = parse_string_body();
  if (!key) return std::move(key).take_error();
  if (auto colon = skip_ws_expect(':', "EOF while parsing an object"); !colon) return std::move(colon).take_error();
  return std::optional<std::string>(std::move(*key));
}

Status JsonCursor::finish() {
  if (peek()) {
    advance();
    return error("trailing characters");
  }
  return {};
}

std::optional<std::vector<std::string>> read_string_array(std::string_view text) {
  JsonCursor cursor(text);
  std::vector<std::string> out;
  if (!cursor.begin_array()) return std::nullopt;
  JsonCursor::Walk walk;
  for (;;) {
    auto more = cursor.next_element(walk);
    if (!more) return std::nullopt;
    if (!*more) break;
    auto item = cursor.read_string();
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
  if (!cursor.finish()) return std::nullopt;
  return out;
}

}  // namespace murmex::phrases
