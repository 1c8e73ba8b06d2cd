#include "common/json_tokenizer.h"

#include <cassert>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "common/unicode.h"

namespace murmex::json {
namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) -> unsigned {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    unsigned b = byte(i);
    return b >= low && b <= high;
  };
  unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
  if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
  if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Error TextSource::fail_at(std::size_t at, std::string message) {
  mark_ = at;
  return Error{std::move(message)};
}

std::optional<Position> TextSource::position() const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < mark_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Position{line, mark_ - line_start + 1};
}

void TextSource::skip_white_space() {
  while (!at_end()) {
    char c = here();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// A member's key has been read; its value starts after the colon.
Status TextSource::consume_colon() {
  if (!colon_pending_) return {};
  skip_white_space();
  if (at_end()) return fail_at(text_.size(), "EOF while parsing an object");
  if (here() != ':') return fail_at(pos_, "expected `:`");
  ++pos_;
  colon_pending_ = false;
  return {};
}

Status TextSource::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail_at(text_.size(), "EOF while parsing a string");
    char c = here();
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return fail_at(pos_, "invalid escape");
    }
    out = out * 16 + digit;
    ++pos_;
  }
  return {};
}

// At the byte after a backslash.
Status TextSource::read_escape(std::string& out) {
  if (at_end()) return fail_at(text_.size(), "EOF while parsing a string");
  char c = here();
  ++pos_;
  switch (c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return fail_at(pos_ - 1, "invalid escape");
  }
  std::uint32_t unit;
  if (auto s = read_hex4(unit); !s) return s;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_at(pos_ - 1, "lone leading surrogate in hex escape");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (text_.substr(pos_, 2) != "\\u") return fail_at(pos_, "unexpected end of hex escape");
    pos_ += 2;
    std::uint32_t low;
    if (auto s = read_hex4(low); !s) return s;
    if (low < 0xDC00 || low > 0xDFFF) return fail_at(pos_ - 1, "lone leading surrogate in hex escape");
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  unicode::append_utf8(out, static_cast<char32_t>(unit));
  return {};
}

// At the opening quotation mark; leaves the position after the closing one.
Status TextSource::read_string_token(std::string& out) {
  ++pos_;
  while (true) {
    if (at_end()) return fail_at(text_.size(), "EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(here());
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c == '\\') {
      ++pos_;
      if (auto s = read_escape(out); !s) return s;
    } else if (c < 0x20) {
      return fail_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
    } else if (c < 0x80) {
      // A run of plain ASCII is appended at once.
      std::size_t end = pos_ + 1;
      while (end < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[end]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
        ++end;
      }
      out.append(text_.substr(pos_, end - pos_));
      pos_ = end;
    } else {
      std::size_t length = utf8_sequence_length(text_, pos_);
      if (length == 0) return fail_at(pos_, "invalid unicode code point");
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }
}

Status TextSource::read_literal(std::string_view literal) {
  for (char expected : literal) {
    if (at_end()) return fail_at(text_.size(), "EOF while parsing a value");
    if (here() != expected) return fail_at(pos_, "expected ident");
    ++pos_;
  }
  return {};
}

// Scans the number token at the position and leaves the position after it.
Status TextSource::scan_number(Scalar& out) {
  const std::size_t start = pos_;
  auto digits = [&] {
    while (!at_end() && is_digit(here())) ++pos_;
  };
  auto need_digit = [&]() -> Status {
    if (at_end()) return fail_at(text_.size(), "EOF while parsing a value");
    if (!is_digit(here())) return fail_at(pos_, "invalid number");
    return {};
  };
  const bool negative = here() == '-';
  if (negative) ++pos_;
  if (auto s = need_digit(); !s) return s;
  if (here() == '0') {
    ++pos_;
    if (!at_end() && is_digit(here())) return fail_at(pos_, "invalid number");
  } else {
    digits();
  }
  bool integral = true;
  if (!at_end() && here() == '.') {
    integral = false;
    ++pos_;
    if (auto s = need_digit(); !s) return s;
    digits();
  }
  if (!at_end() && (here() == 'e' || here() == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (here() == '+' || here() == '-')) ++pos_;
    if (auto s = need_digit(); !s) return s;
    digits();
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  if (integral) {
    if (negative) {
      std::int64_t value = 0;
      auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last) {
        // "-0" is the integer zero.
        if (value == 0) {
          out.kind = Kind::Unsigned;
          out.unsigned_value = 0;
        } else {
          out.kind = Kind::Negative;
          out.negative_value = value;
        }
        return {};
      }
    } else {
      std::uint64_t value = 0;
      auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last) {
        out.kind = Kind::Unsigned;
        out.unsigned_value = value;
        return {};
      }
    }
    // Too large for a 64-bit integer: read as a floating-point number.
  }
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return fail_at(pos_ - 1, "number out of range");
  out.kind = Kind::Float;
  out.float_value = value;
  return {};
}

Result<Kind> TextSource::peek() {
  if (peeked_number_) return peeked_number_->kind;
  if (auto s = consume_colon(); !s) return std::move(s).take_error();
  skip_white_space();
  if (at_end()) return fail_at(text_.size(), "EOF while parsing a value");
  const char c = here();
  switch (c) {
    case '{': mark_ = pos_; return Kind::Object;
    case '[': mark_ = pos_; return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Boolean;
    case 'n': return Kind::Null;
    default: break;
  }
  if (c != '-' && !is_digit(c)) return fail_at(pos_, "expected value");
  const std::size_t start = pos_;
  Scalar number;
  if (auto s = scan_number(number); !s) return std::move(s).take_error();
  peeked_number_end_ = pos_;
  pos_ = start;
  peeked_number_ = std::move(number);
  return peeked_number_->kind;
}

Status TextSource::take(Scalar& out) {
  auto kind = peek();
  if (!kind) return std::move(kind).take_error();
  out = Scalar{};
  out.kind = *kind;
  switch (*kind) {
    case Kind::String:
      if (auto s = read_string_token(out.string); !s) return s;
      break;
    case Kind::Null:
      if (auto s = read_literal("null"); !s) return s;
      break;
    case Kind::Boolean:
      out.boolean = here() == 't';
      if (auto s = read_literal(out.boolean ? "true" : "false"); !s) return s;
      break;
    case Kind::Unsigned:
    case Kind::Negative:
    case Kind::Float:
      out = std::move(*peeked_number_);
      peeked_number_.reset();
      pos_ = peeked_number_end_;
      break;
    case Kind::Array:
    case Kind::Object: assert(false && "take() on a container"); break;
  }
  mark_ = pos_ - 1;
  return {};
}

Status TextSource::enter(Kind kind) {
  auto at = peek();
  if (!at) return std::move(at).take_error();
  assert(*at == kind);
  if (levels_.size() >= max_depth_) return fail_at(pos_, "recursion limit exceeded");
  ++pos_;
  levels_.push_back({kind == Kind::Object, true});
  return {};
}

Status TextSource::enter_object() { return enter(Kind::Object); }
Status TextSource::enter_array() { return enter(Kind::Array); }

// Before the next entry of the container being read: its closing bracket, or
// (after the first entry) the comma that separates entries.
Result<Source::Next> TextSource::next_entry() {
  Level& level = levels_.back();
  const char close = level.object ? '}' : ']';
  const char* const eof = level.object ? "EOF while parsing an object" : "EOF while parsing a list";
  skip_white_space();
  if (at_end()) return fail_at(text_.size(), eof);
  if (here() == close) {
    ++pos_;
    mark_ = pos_ - 1;
    levels_.pop_back();
    return Next::End;
  }
  if (!level.first) {
    if (here() != ',') return fail_at(pos_, level.object ? "expected `,` or `}`" : "expected `,` or `]`");
    ++pos_;
    skip_white_space();
    if (at_end()) return fail_at(text_.size(), eof);
    if (here() == close) return fail_at(pos_, "trailing comma");
  }
  level.first = false;
  return Next::Item;
}

Result<Source::Next> TextSource::next_member(std::string& key) {
  assert(!colon_pending_ && "the previous member's value was not read");
  auto next = next_entry();
  if (!next || *next == Next::End) return next;
  if (here() != '"') return fail_at(pos_, "key must be a string");
  if (auto s = read_string_token(key); !s) return std::move(s).take_error();
  mark_ = pos_ - 1;
  colon_pending_ = true;
  return Next::Item;
}

Result<Source::Next> TextSource::next_element() { return next_entry(); }

Status TextSource::skip() {
  const std::size_t base = levels_.size();
  std::string key;
  while (true) {
    auto kind = peek();
    if (!kind) return std::move(kind).take_error();
    if (*kind == Kind::Object || *kind == Kind::Array) {
      if (auto s = enter(*kind); !s) return s;
    } else {
      Scalar ignored;
      if (auto s = take(ignored); !s) return s;
    }
    // Move to the next value to pass over, leaving the containers that end.
    while (levels_.size() > base) {
      auto next = levels_.back().object ? next_member(key) : next_element();
      if (!next) return std::move(next).take_error();
      if (*next == Next::Item) break;
    }
    if (levels_.size() == base) return {};
  }
}

Status TextSource::finish() {
  skip_white_space();
  if (!at_end()) return fail_at(pos_, "trailing characters");
  return {};
}

}  // namespace murmex::json
