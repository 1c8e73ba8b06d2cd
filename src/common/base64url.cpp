#include "common/base64url.h"

#include <fmt/core.h>

namespace murmex {
namespace {

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

std::string show(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) return std::string(1, c);
  return fmt::format("\\x{:02X}", u);
}

}  // namespace

Result<std::string> decode_base64url(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') return make_error("padding `=` at offset {} is not allowed", i);
    if (symbol_value(text[i]) < 0) return make_error("invalid character `{}` at offset {}", show(text[i]), i);
  }
  if (text.size() % 4 == 1) return Error{"invalid length"};
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    acc = (acc << 6) | static_cast<std::uint32_t>(symbol_value(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // The bits left over carry no data and must be zero, so each text has one decoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return make_error("invalid last character `{}` at offset {}", show(text.back()), text.size() - 1);
  return out;
}

}  // namespace murmex
