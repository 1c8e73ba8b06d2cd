#include "text/transcript_cleanup.h"

#include <gtest/gtest.h>

#include "common/unicode.h"

namespace murmex::text {
namespace {

CleanupSettings cleanup_with(std::vector<std::string> custom, double threshold = 0.18) {
  CleanupSettings s;
  s.custom_words = std::move(custom);
  s.word_correction_threshold = threshold;
  s.app_language = "en";
  return s;
}

TEST(CustomWords, CorrectsWindowsByEditDistanceAndSound) {
  struct Case {
    const char* name;
    std::vector<std::string> custom;
    double threshold;
    const char* in;
    const char* out;
  };
  const std::string long_word(20, 'q');
  const Case cases[] = {
      {"case of the custom word", {"Tylenol"}, 0.18, "give tylenol now", "give Tylenol now"},
      {"all capitals stay capitals", {"Tylenol"}, 0.18, "TYLENOL", "TYLENOL"},
      {"close spelling, same sound, punctuation kept", {"Tylenol"}, 0.18, "Tylanol.", "Tylenol."},
      {"first capital carried over", {"metoprolol"}, 0.18, "Metoprolol given", "Metoprolol given"},
      {"two words into one", {"NewYork"}, 0.18, "(new york)", "(NewYork)"},
      // "sam" alone would match "Sam" exactly, but the three-word window comes first.
      {"three words before one", {"Sam", "Samwisegx"}, 0.18, "sam wise g", "Samwisegx"},
      {"equal scores: the earlier word", {"Alpha", "ALPHA"}, 0.18, "alpha", "Alpha"},
      {"ampersand form", {"B&B"}, 0.18, "stayed at the b and b", "stayed at the B&B"},
      {"ampersand dropped form", {"B&B"}, 0.18, "bb", "B&B"},
      // d = 1 over 10 bytes with different sound codes scores exactly 0.1.
      {"score equal to the threshold", {"abcdefghij"}, 0.1, "abcdefghim", "abcdefghim"},
      {"score just below the threshold", {"abcdefghij"}, 0.1000001, "abcdefghim", "abcdefghij"},
      {"threshold 0 turns correction off", {"Tylenol"}, 0.0, "tylenol", "tylenol"},
      {"length filter", {"Tylenol"}, 0.9, "ty", "ty"},
      {"line breaks become spaces", {"zzz"}, 0.18, "a\nb\t\tc", "a b c"},
      {"custom words without a letter or digit are ignored", {"--", ""}, 0.18, "a -- b", "a -- b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_transcript_text(c.in, cleanup_with(c.custom, c.threshold), false), c.out) << c.name;
  }
  // Candidates above 50 bytes are not scored; smaller windows at the same place still are.
  const std::string text = long_word + " " + std::string(20, 'r') + " " + std::string(20, 's');
  EXPECT_EQ(clean_transcript_text(text, cleanup_with({"Q" + long_word.substr(1)}), false),
            "Q" + long_word.substr(1) + " " + std::string(20, 'r') + " " + std::string(20, 's'));
  // A window matching all three words is skipped when they exceed the limit.
  EXPECT_EQ(clean_transcript_text(text, cleanup_with({long_word + std::string(20, 'r') + std::string(20, 's')}), false),
            text);
}

TEST(CustomWords, SkippedOnRequest) {
  EXPECT_EQ(clean_transcript_text("give tylenol now", cleanup_with({"Tylenol"}), true), "give tylenol now");
}

TEST(CustomWords, NormalisationAndAffixes) {
  EXPECT_EQ(normalize_match_word("Don't-Stop!"), "dontstop");
  EXPECT_EQ(normalize_match_word("İx"), "i\u0307x");  // full lowercase mapping: two characters
  EXPECT_EQ(normalize_match_word("ΣΑΣ"), "σασ");      // one character at a time: no final sigma
  EXPECT_EQ(normalize_match_word("٣٤"), "٣٤");        // digits of any script
  using Affix = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(split_affix_punctuation("(tylenol),"), Affix("(", "),"));
  EXPECT_EQ(split_affix_punctuation("word"), Affix("", ""));
  EXPECT_EQ(split_affix_punctuation("?!"), Affix("?!", "?!"));
}

TEST(Fillers, BuiltInListsPerLanguage) {
  struct Case {
    const char* language;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"en", "um, so, uh, yes", "so, yes"},
      {"en", "Umbrella uhm. HMM ok", "Umbrella ok"},
      {"en-GB", "ha ha, eh", ""},
      {"es", "ehm bueno hm", "bueno"},
      {"pt-BR", "ahm uh sim", "uh sim"},
      {"fr", "euh, oui", "oui"},
      {"de", "äh, ähm ja", "ja"},
      {"it", "ehm sì", "sì"},
      {"cs", "ehm ano", "ano"},
      {"ru", "хм, да ммм", "да"},
      {"uk", "Хм так", "так"},
      {"pl", "hm tak", "tak"},
      {"zh_Hant", "hmm hm 好", "hm 好"},
      {"ja", "mmm はい", "はい"},
      {"auto", "uh um ha", "um ha"},
      {"", "uh um", "um"},
      {"eng", "uh um", "um"},   // not a two-letter language: the default list
      {"EN", "uh um", "um"},    // compared exactly
  };
  for (const auto& c : cases) {
    CleanupSettings s;
    s.app_language = c.language;
    EXPECT_EQ(clean_transcript_text(c.in, s, false), c.out) << c.language << ": " << c.in;
  }
}

TEST(Fillers, CustomListReplacesTheBuiltInOne) {
  struct Case {
    const char* name;
    std::vector<std::string> fillers;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"present but empty: nothing removed", {}, "uh yes", "uh yes"},
      {"own words, case-insensitive, as whole words", {"like", "you know"}, "Like, you know, fine likely",
       "fine likely"},
      {"metacharacters taken literally", {"a.b", "x*y"}, "a.b axb x*y xxy z", "axb xxy z"},
      // A blank entry would match at every word boundary and eat the punctuation after it.
      {"blank entry strips nothing", {"", "  "}, "yes, no. maybe", "yes, no. maybe"},
      // Spaces around an entry would join the words on both sides of it.
      {"entry padded with spaces", {" uh "}, "so uh yes", "so yes"},
  };
  for (const auto& c : cases) {
    CleanupSettings s;
    s.app_language = "en";
    s.custom_filler_words = c.fillers;
    EXPECT_EQ(clean_transcript_text(c.in, s, false), c.out) << c.name;
  }
}

TEST(Stutters, ThreeOrMoreRepeatsCollapse) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"the the patient", "the the patient"},
      {"no no no no", "no"},
      {"I I I think", "I think"},
      {"No no NO way", "No way"},
      {"1 1 1", "1 1 1"},
      {"no, no, no", "no, no, no"},
      {"don't don't don't", "don't don't don't"},
      {"ja ja ja ja nein nein nein", "ja nein"},
      {"   \n\t ", ""},
      {"", ""},
      {"  spaced\n\nout  ", "spaced out"},
  };
  CleanupSettings s;
  s.app_language = "en";
  for (const auto& c : cases) EXPECT_EQ(clean_transcript_text(c.in, s, false), c.out) << c.in;
}

TEST(TranscriptCleanup, StepsRunInOrderAndOutputIsValidText) {
  CleanupSettings s = cleanup_with({"Tylenol"});
  // The custom word first, then the filler, then the stutter, then the spaces.
  EXPECT_EQ(clean_transcript_text("uh  give give give tylanol,   now", s, false), "give Tylenol, now");
  const std::string invalid = "ok \xff\xfe uh done";
  const std::string out = clean_transcript_text(invalid, s, false);
  EXPECT_TRUE(unicode::is_valid_utf8(out));
  EXPECT_EQ(out, "ok \xEF\xBF\xBD\xEF\xBF\xBD done");
}

}  // namespace
}  // namespace murmex::text
