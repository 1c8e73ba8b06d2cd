#include "engines/decode/tokens.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "engines/testing/word_marker.h"

namespace murmex::engines {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

using testing::kMarker;

fs::path write(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
  const fs::path path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(SplitLines, CutsAtLineFeedsOnly) {
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(split_lines("a\rb\r"), (std::vector<std::string_view>{"a\rb\r"}));  // a lone CR stays
  EXPECT_TRUE(split_lines("").empty());
}

TEST(TokensMap, LinesSplitAtTheirLastWhitespace) {
  const TokenMap map = parse_tokens_map(
      kMarker + "the 1234\n"      // the marker stays in a token map
      "a b 7\n"                    // spaces inside the text
      "   7   \n"                  // only an id after trimming: skipped
      "x -3\n"
      "tab\t\t8\r\n"               // all but the last separator stay with the text
      "nbsp\xC2\xA0" "9\n"         // any Unicode whitespace separates
      "noid\n"
      "bad 1.5\n"
      "over 9223372036854775808\n"
      "first 5\n"
      "second 5\n"                 // a later line with the same id wins
      "\n"
      "  padded 10  ");
  const TokenMap expected{{1234, kMarker + "the"}, {7, "a b"}, {-3, "x"},     {8, "tab\t"},
                          {9, "nbsp"},             {5, "second"}, {10, "padded"}};
  EXPECT_EQ(map, expected);
}

TEST(TokensMap, LoadsAFileAndReportsUnreadableOnesAsIo) {
  ScratchDir dir("tokens");
  auto loaded = load_tokens_map(write(dir, "tokens.txt", "<blk> 0\nhi 1\n"));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->size(), 2u);

  // Missing, a folder, and bytes that are not UTF-8: each an I/O error.
  for (const fs::path& path : {dir / "absent.txt", dir.path(), write(dir, "latin1.txt", "caf\xE9 1\n")}) {
    auto failed = load_tokens_map(path);
    ASSERT_FALSE(failed.ok()) << path;
    EXPECT_EQ(failed.error().kind(), EngineError::Kind::Io) << path;
    EXPECT_FALSE(failed.error().message().empty());
  }
  // Every line malformed still loads: an empty map.
  auto empty = load_tokens_map(write(dir, "junk.txt", "junk\n\n  \nx y\n"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(VocabList, LinesSplitAtEverySpace) {
  auto vocab = parse_vocab_list(kMarker + "the 4\n"
                                "two  5\n"         // two spaces: an empty id field, skipped
                                " 5\n"             // an empty text at id 5
                                "x 6 extra\n"      // fields after the id are ignored
                                "neg -7\n"         // no negative ids
                                "\tlead 3   \r\n"  // leading whitespace stays, trailing goes
                                "plus +2\n"
                                "<blk> 1\n");
  ASSERT_TRUE(vocab.ok());
  const std::vector<std::string> expected{"", "<blk>", "plus", "\tlead", " the", "", "x"};
  EXPECT_EQ(vocab->tokens, expected);
  EXPECT_EQ(vocab->blank_id, std::optional<std::uint32_t>(1));
}

TEST(VocabList, SizedByTheHighestId) {
  auto sparse = parse_vocab_list("a 0\nb 9\n");
  ASSERT_TRUE(sparse.ok());
  ASSERT_EQ(sparse->tokens.size(), 10u);
  for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(sparse->tokens[i], "");
  EXPECT_FALSE(sparse->blank_id.has_value());

  auto two_blanks = parse_vocab_list("<blk> 1024\n<blk> 1025\n");
  ASSERT_TRUE(two_blanks.ok());
  EXPECT_EQ(two_blanks->blank_id, std::optional<std::uint32_t>(1025));

  // No accepted line: one empty entry.
  auto nothing = parse_vocab_list("junk\n\n");
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing->tokens, std::vector<std::string>{""});

  // A huge id would ask for a huge list: refused instead.
  auto huge = parse_vocab_list("a 0\nb 18446744073709551615\n");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().kind(), EngineError::Kind::Config);
  EXPECT_EQ(huge.error().message(), "config error: vocabulary id 18446744073709551615 exceeds the limit of 1000000");
  EXPECT_TRUE(parse_vocab_list("a 1000000\n").ok());
}

TEST(VocabList, LoadFailuresAreIo) {
  ScratchDir dir("vocab");
  auto missing = load_vocab_list(dir / "vocab.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), EngineError::Kind::Io);
  auto loaded = load_vocab_list(write(dir, "vocab.txt", "a 0\n"));
  ASSERT_TRUE(loaded.ok());
}

TEST(TokenIndex, MapsTextsToTheirLastPosition) {
  const std::vector<std::string> tokens{"a", "", "b", "a"};
  const TokenIndex index = build_token_index(tokens);
  EXPECT_EQ(index, (TokenIndex{{"a", 3}, {"b", 2}}));
}

TEST(IdsToPieces, DropsUnknownAndOutOfRangeIds) {
  const std::vector<std::string> tokens{"<unk>", " he", "llo", ""};
  const std::vector<std::uint64_t> ids{1, 0, 7, 2, 3, 1000};
  EXPECT_EQ(ids_to_pieces(ids, tokens), (std::vector<std::string_view>{" he", "llo", ""}));
}

}  // namespace
}  // namespace murmex::engines
