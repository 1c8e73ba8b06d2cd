#include "engines/decode/sentencepiece.h"

#include "common/ascii.h"
#include "common/unicode.h"

namespace murmex::engines {
namespace {

using ascii::hex_value;

void append_replacing_marker(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t found = text.find(kWordMarker, pos);
    if (found == std::string_view::npos) break;
    out.append(text, pos, found - pos);
    out += ' ';
    pos = found + kWordMarker.size();
  }
  out.append(text, pos, std::string_view::npos);
}

}  // namespace

std::string replace_word_marker(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_replacing_marker(out, text);
  return out;
}

std::optional<std::uint8_t> parse_byte_token(std::string_view piece) {
  if (piece.size() != 6 || piece.substr(0, 3) != "<0x" || piece[5] != '>') return std::nullopt;
  // The number reader takes a leading "+": "<0x+A>" is the byte 10.
  if (piece[3] == '+') {
    const int low = hex_value(piece[4]);
    if (low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(low);
  }
  const int high = hex_value(piece[3]);
  const int low = hex_value(piece[4]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

std::string assemble_pieces(std::span<const std::string_view> pieces, bool replace_marker) {
  std::string bytes;
  for (std::string_view piece : pieces) {
    if (auto byte = parse_byte_token(piece)) {
      bytes += static_cast<char>(*byte);
    } else if (replace_marker) {
      append_replacing_marker(bytes, piece);
    } else {
      bytes += piece;
    }
  }
  return unicode::decode_utf8_lossy(bytes);
}

std::string join_apostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == '\'') continue;
    out += text[i];
  }
  return out;
}

std::string pieces_to_text(std::span<const std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) append_replacing_marker(joined, piece);
  return join_apostrophes(unicode::trim(joined));
}

}  // namespace murmex::engines
