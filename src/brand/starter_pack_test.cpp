#include "brand/starter_pack.h"

#include <gtest/gtest.h>

#include "common/unicode.h"

namespace murmex::brand {
namespace {

TEST(StarterPack, TheCompiledInPackHoldsTheSevenPhrases) {
  const auto phrases = parse_starter_pack();
  const std::vector<StarterPhrase> expected = {
      {"thanks", {"insert thanks"}, "Thank you for your help."},
      {"sig", {"insert signature"}, "Kind regards,\n[Your Name]\n[Your Title]"},
      {"callback", {"insert call back", "insert callback"}, "I will call you back as soon as I can."},
      {"agenda", {"insert agenda"}, "Agenda:\n1. \n2. \n3. "},
      {"appt", {"insert appointment"}, "Your appointment is on [date] at [time]."},
      {"followup", {"insert follow up visit"}, "Follow-up visit. Patient seen and examined."},
      {"questions", {"insert questions"}, "Please let me know if you have any questions."},
  };
  EXPECT_EQ(phrases, expected);
  const std::size_t lengths[] = {24, 38, 38, 19, 40, 43, 45};
  for (std::size_t i = 0; i < phrases.size(); ++i) EXPECT_EQ(unicode::char_count(phrases[i].expansion), lengths[i]);
  const auto text = starter_pack_text();
  EXPECT_NE(text.find("{\r\n  \"comment\""), std::string_view::npos);
  EXPECT_EQ(text.find('\n', 0), text.find("\r\n", 0) + 1);
}

TEST(StarterPack, MemberRules) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"no comment", R"({"phrases": []})", true},
      {"an extra top-level member", R"({"phrases": [], "version": 3})", true},
      {"no phrases", R"({"comment": "x"})", false},
      {"phrases twice", R"({"phrases": [], "phrases": []})", false},
      {"comment twice", R"({"comment": "a", "comment": "b", "phrases": []})", false},
      {"an extra phrase member", R"({"phrases": [{"key": "a", "aliases": [], "expansion": "b", "title": "c"}]})", false},
      {"no key", R"({"phrases": [{"aliases": [], "expansion": "b"}]})", false},
      {"no aliases", R"({"phrases": [{"key": "a", "expansion": "b"}]})", false},
      {"no expansion", R"({"phrases": [{"key": "a", "aliases": []}]})", false},
      {"a key given twice", R"({"phrases": [{"key": "a", "key": "b", "aliases": [], "expansion": "b"}]})", false},
      {"a phrase as an array", R"({"phrases": [["a", [], "b"]]})", false},
      {"text after the object", R"({"phrases": []} x)", false},
      {"only white space after it", "{\"phrases\": []}\r\n\t ", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_starter_pack_text(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.name << ": " << (parsed ? "" : parsed.error());
  }
}

TEST(StarterPack, KeysAndAliasesAreLowercasedExpansionsAreNot) {
  auto parsed = parse_starter_pack_text(
      R"({"phrases": [{"key": "ΟΔΟΣ", "aliases": ["Insert ΟΔΟΣ Now"], "expansion": "Keep CAPS"}]})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->at(0), (StarterPhrase{"οδος", {"insert οδος now"}, "Keep CAPS"}));
}

TEST(StarterPackDeathTest, APackThatDoesNotReadStopsTheProgram) {
  EXPECT_DEATH(load_starter_pack(R"({"comment": "x"})"), "invalid starter pack: missing field `phrases`");
}

}  // namespace
}  // namespace murmex::brand
