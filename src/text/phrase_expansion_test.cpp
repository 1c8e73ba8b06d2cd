#include "text/phrase_expansion.h"

#include <gtest/gtest.h>

namespace murmex::text {
namespace {

using Kind = FieldJumpDirection::Kind;

PhraseSet phrase_library() {
  PhraseSet set;
  set.aliases = {
      {{"follow", "up", "visit"}, "Follow-up visit in [weeks] weeks.", 7},
      {{"follow", "up"}, "Follow up as needed.", 8},
      {{"normal", "exam"}, "Exam normal.", 9},
  };
  set.field_commands = {{{"next", "field"}, settings::FieldDirection::Next},
                        {{"previous", "blank"}, settings::FieldDirection::Previous}};
  set.typed_triggers = {{"fu", {"Follow up in *** days.", 11}}};
  return set;
}

std::string expand(std::string_view text, bool spoken, bool layout = false, bool final = true) {
  ExpansionContext context;
  context.final = final;
  return expand_phrases_to_text(text, phrase_library(), layout || spoken, spoken, context);
}

TEST(PhraseExpansion, SpokenPunctuationAndCapitals) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"hello comma how are you question mark", "Hello, how are you?"},
      {"Hello. World", "Hello world"},
      {"hello comma. World", "Hello, world"},
      {"done period period", "Done."},
      {"normal exam comma fine", "Exam normal. Fine"},
      {"a period of observation", "A period of observation"},
      {"the postoperative period was quiet", "The postoperative period was quiet"},
      {"sigmoid colon", "Sigmoid colon"},
      {"diagnosis colon", "Diagnosis:"},
      {"diagnosis colon normal", "Diagnosis colon normal"},
      {"diagnosis colon. normal", "Diagnosis: normal"},
      {"diagnosis colon new line stable", "Diagnosis:\nStable"},
      {"literal comma please", "Comma please"},
      {"say it literal", "Say it literal"},
      {"open paren left knee close paren", "(left knee)"},
      {"she said open quote yes close quote", "She said \"yes\""},
      {"seen by Dr. smith today", "Seen by Dr. Smith today"},
      {"hello.,", "Hello"},
      {"stop period I'm fine. Then", "Stop. I'm fine then"},
      {"first new paragraph second", "First\n\nSecond"},
      {"semi colon ok semicolon", "; ok;"},
      {"wow exclamation point. NASA said", "Wow! NASA said"},
      {"the new paragraph", "The new paragraph"},
      {"\u00e9t\u00e9 period \u00df", "\u00c9t\u00e9. SS"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.in, true), c.out) << c.in;
}

TEST(PhraseExpansion, AutomaticModeLayoutCommands) {
  EXPECT_EQ(expand("first line new line. second", false, true), "first line.\nsecond");
  EXPECT_EQ(expand("done. new line second", false, true), "done.\nsecond");
  EXPECT_EQ(expand("first line new line. second", false, false), "first line new line. second");
  EXPECT_EQ(expand("hello comma there", false, true), "hello comma there");
  EXPECT_EQ(expand("literal new line", false, true), "new line");
  // Whitespace between words is not kept.
  EXPECT_EQ(expand("  a\t\tb \n c ", false), "a b c");
}

TEST(PhraseExpansion, PhrasesBecomeTheirOwnPieces) {
  ExpansionContext context;
  auto pieces = expand_phrases("see follow up visit then .FU, and .unknown", phrase_library(), false, false, context);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], (ExpansionPiece{std::nullopt, std::nullopt, "see", false}));
  EXPECT_EQ(pieces[1], (ExpansionPiece{7, std::nullopt, " Follow-up visit in [weeks] weeks.", true}));
  EXPECT_EQ(pieces[2], (ExpansionPiece{std::nullopt, std::nullopt, " then", false}));
  EXPECT_EQ(pieces[3], (ExpansionPiece{11, std::nullopt, " Follow up in *** days.", true}));
  EXPECT_EQ(pieces[4], (ExpansionPiece{std::nullopt, std::nullopt, " and .unknown", false}));

  context = {};
  EXPECT_EQ(expand_phrases_to_text("follow-up", phrase_library(), false, false, context), "Follow up as needed.");
  context = {};
  EXPECT_EQ(expand_phrases_to_text("follow up x", PhraseSet{}, false, false, context), "follow up x");
}

TEST(PhraseExpansion, FieldCommandsJumpAndSuppressTheNextCapital) {
  ExpansionContext context;
  auto pieces = expand_phrases("diagnosis colon next field stable previous, blank", phrase_library(), true, true, context);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].text, "Diagnosis:");
  EXPECT_EQ(pieces[1].jump, (FieldJumpDirection{Kind::Next, 0}));
  EXPECT_EQ(pieces[1].text, "");
  EXPECT_EQ(pieces[2].text, "stable");
  EXPECT_EQ(pieces[3].jump, (FieldJumpDirection{Kind::Previous, 0}));
  EXPECT_FALSE(context.last_char.has_value());
  EXPECT_TRUE(context.no_cap_at_start);
}

TEST(PhraseExpansion, ContextCarriesAcrossChunks) {
  ExpansionContext context;
  std::string out;
  for (const char* chunk : {"hello", "comma", "world period", "next", "is here"})
    out += expand_phrases_to_text(chunk, phrase_library(), true, true, context);
  EXPECT_EQ(out, "Hello, world. Next is here");

  ExpansionContext open;
  open.final = false;
  EXPECT_EQ(expand_phrases_to_text("diagnosis colon", phrase_library(), true, true, open), "Diagnosis colon");
}

TEST(SplitTrailingPunctuation, Cases) {
  struct Case {
    const char* word;
    const char* stem;
    bool ended;
  };
  const Case cases[] = {
      {"word", "word", false},      {"word,", "word", false},     {"word.", "word", true},
      {"word?!", "word", true},     {"word\u2026", "word", true}, {"Dr.,", "Dr.", false},
      {"e.g.", "e.g.", false},      {"approx.", "approx.", false}, {"...", "", true},
      {"word,.", "word", true},     {",", "", false},
  };
  for (const auto& c : cases) {
    auto [stem, ended] = split_trailing_punctuation(c.word);
    EXPECT_EQ(stem, c.stem) << c.word;
    EXPECT_EQ(ended, c.ended) << c.word;
  }
}

}  // namespace
}  // namespace murmex::text
