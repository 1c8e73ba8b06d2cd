#include "engines/decode/sentencepiece.h"
#include "engines/testing/word_marker.h"

#include <vector>

#include <gtest/gtest.h>

namespace murmex::engines {
namespace {

using testing::kMarker;

TEST(WordMarker, EachMarkerBecomesOneSpace) {
  EXPECT_EQ(replace_word_marker(kMarker + "hello" + kMarker + kMarker + "x"), " hello  x");
  EXPECT_EQ(replace_word_marker("plain"), "plain");
}

TEST(ByteToken, OnlyTheExactSixByteForm) {
  struct Case {
    std::string piece;
    std::optional<std::uint8_t> byte;
  };
  const Case cases[] = {
      {"<0xE4>", 0xE4}, {"<0xe4>", 0xE4}, {"<0x00>", 0x00}, {"<0x+A>", 10},
      {"<0XE4>", std::nullopt},   // upper-case X
      {"<0xE>", std::nullopt},    // five bytes
      {"<0xE4 >", std::nullopt},  {"<0xG1>", std::nullopt}, {"<0x-1>", std::nullopt},
      {"<0xE4)", std::nullopt},   {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_byte_token(c.piece), c.byte) << c.piece;
}

TEST(AssemblePieces, ByteTokensFormWholeCharacters) {
  const std::vector<std::string_view> ni{"<0xE4>", "<0xBD>", "<0xA0>"};
  EXPECT_EQ(assemble_pieces(ni, true), "\xE4\xBD\xA0");  // U+4F60
  const std::vector<std::string_view> lone{"a", "<0xE4>", "b"};
  EXPECT_EQ(assemble_pieces(lone, true), "a\xEF\xBF\xBD" "b");
  // Ordinary pieces, among them the look-alikes, are text; the marker only when asked.
  const std::string word = kMarker + "x";
  const std::vector<std::string_view> ordinary{word, "<0XE4>", "<0xE>"};
  EXPECT_EQ(assemble_pieces(ordinary, true), " x<0XE4><0xE>");
  EXPECT_EQ(assemble_pieces(ordinary, false), word + "<0XE4><0xE>");
}

TEST(PiecesToText, JoinsTrimsAndMendsApostrophes) {
  const std::string hello = kMarker + "hello", world = kMarker + "world";
  const std::string don = kMarker + "don", t = kMarker + "'t";
  const std::vector<std::string_view> words{hello, world};
  EXPECT_EQ(pieces_to_text(words), "hello world");
  const std::vector<std::string_view> contraction{don, t, " \xE3\x80\x80"};  // ends in an ideographic space
  EXPECT_EQ(pieces_to_text(contraction), "don't");
  EXPECT_EQ(pieces_to_text({}), "");
  EXPECT_EQ(join_apostrophes("a  'b ' '"), "a 'b''");
}

}  // namespace
}  // namespace murmex::engines
