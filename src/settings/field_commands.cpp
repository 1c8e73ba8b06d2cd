#include "settings/field_commands.h"

#include <array>

#include "common/unicode.h"

namespace murmex::settings {
namespace {

// The 32 printable ASCII characters that are neither letters, digits nor the
// blank. Trimming works on bytes: no byte of a multi-byte UTF-8 sequence is
// below 0x80, so a non-ASCII character is never cut into.
bool is_ascii_punctuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}

struct DefaultCommand {
  std::string_view phrase;
  FieldDirection direction;
};

constexpr std::array<DefaultCommand, 4> kDefaultCommands = {{
    {"next field", FieldDirection::Next},
    {"next blank", FieldDirection::Next},
    {"previous field", FieldDirection::Previous},
    {"previous blank", FieldDirection::Previous},
}};

}  // namespace

std::string normalize_token(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_ascii_punctuation(text[begin])) ++begin;
  while (end > begin && is_ascii_punctuation(text[end - 1])) --end;
  if (begin == end) return {};
  return unicode::to_lower(text.substr(begin, end - begin));
}

namespace {

// Calls `piece` with each non-empty run between White_Space and hyphen-minus.
template <typename F>
void for_each_piece(std::string_view text, F&& piece) {
  auto keep = [&](std::size_t start, std::size_t end) {
    if (end > start) piece(text.substr(start, end - start));
  };
  std::size_t piece_start = 0, pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    // Most text is ASCII: a byte below 0x80 is a character of its own.
    const auto byte = static_cast<unsigned char>(text[pos]);
    const char32_t c = byte < 0x80 ? (++pos, char32_t{byte}) : unicode::next_code_point(text, pos);
    if (c == U'-' || unicode::is_white_space(c)) {
      keep(piece_start, at);
      piece_start = pos;
    }
  }
  keep(piece_start, text.size());
}

}  // namespace

std::vector<std::string> split_words_and_hyphens(std::string_view text) {
  // Counting the pieces first lets the list be allocated once, at its size
  // (a piece of punctuation alone normalises to nothing and is left out).
  std::size_t pieces = 0;
  for_each_piece(text, [&](std::string_view) { ++pieces; });
  std::vector<std::string> words;
  words.reserve(pieces);
  for_each_piece(text, [&](std::string_view piece) {
    std::string word = normalize_token(piece);
    if (!word.empty()) words.push_back(std::move(word));
  });
  return words;
}

std::string canonical_phrase(std::string_view text) {
  std::string out;
  for (const auto& word : split_words_and_hyphens(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::vector<std::string> default_field_commands(FieldDirection direction) {
  std::vector<std::string> out;
  for (const auto& command : kDefaultCommands) {
    if (command.direction == direction) out.push_back(canonical_phrase(command.phrase));
  }
  return out;
}

}  // namespace murmex::settings
