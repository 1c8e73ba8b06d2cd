// The text rules of SentencePiece-style vocabularies: the word-start marker
// U+2581, byte tokens ("<0xE4>") and turning pieces into text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmex::engines {

// U+2581 LOWER ONE EIGHTH BLOCK, put before a piece that starts a word.
inline constexpr std::string_view kWordMarker = "\xE2\x96\x81";

// Every U+2581 becomes one space; nothing else changes.
std::string replace_word_marker(std::string_view text);

// The byte of a byte token: exactly "<0x", two hexadecimal digits, ">".
std::optional<std::uint8_t> parse_byte_token(std::string_view piece);

// Byte-fallback assembly: byte tokens add their byte, other pieces their UTF-8
// (with the word marker replaced when asked); the bytes then become text with
// each invalid UTF-8 sequence replaced by U+FFFD, so a character spread over
// several byte tokens comes out whole.
std::string assemble_pieces(std::span<const std::string_view> pieces, bool replace_marker);

// Replaces each " '" by "'" (left to right, without overlap): "don 't" -> "don't".
std::string join_apostrophes(std::string_view text);

// Concatenates the pieces with the marker replaced, trims Unicode whitespace at
// both ends and joins apostrophes.
std::string pieces_to_text(std::span<const std::string_view> pieces);

}  // namespace murmex::engines
