#include "phrases/phrase_check.h"

#include <gtest/gtest.h>

#include "common/json_record.h"
#include "phrases/phrase_editing.h"
#include "phrases/testing/phrase_harness.h"

namespace murmex::phrases {
namespace {

using testing::PhraseHarness;
constexpr auto E = PhraseIssueSeverity::Error;
constexpr auto W = PhraseIssueSeverity::Warning;
using K = PhraseIssueKind;

struct Case {
  const char* name;
  std::string key;
  std::vector<std::string> aliases;
  std::vector<PhraseIssue> issues;
};

// The library holds the small starter pack: "thanks" (alias "insert thanks")
// and "ros" (aliases "review of systems", "ros"), plus a phrase whose key is
// only punctuation, added below.
TEST(PhraseCheck, IssuesInOrderWithTheirSeverities) {
  PhraseHarness h;
  ASSERT_TRUE(add_phrase(h.manager(), {"!!", {"Chest Pain-Workup"}, "CP workup", {}}));
  const Case cases[] = {
      {"clean", "newkey", {"brand new trigger"}, {}},
      {"space inside key", " .two words ", {}, {{E, K::KeySpaces, "two words", {}}}},
      {"dot then space", ". word", {}, {{E, K::KeySpaces, " word", {}}}},
      {"only dots", "...", {}, {}},
      {"empty key", "", {}, {}},
      {"only punctuation", "?!", {}, {}},
      {"duplicate key by case and dot", ".THANKS", {}, {{E, K::DuplicateKey, "THANKS", ".thanks"}}},
      {"repeated alias", "k", {"insert thanks x", "Insert-Thanks X!"},
       {{E, K::RepeatedAlias, "insert thanks x", {}}}},
      {"field command prefix", "k", {"next field please"}, {{E, K::FieldCommand, "next field please", "next field"}}},
      {"shorter than a field command", "k", {"next"}, {{W, K::CommonWord, "next", {}}}},
      {"prefix of punctuation", "k", {"new"}, {{E, K::Punctuation, "new", "new paragraph"}}},
      {"punctuation", "k", {"comma"}, {{E, K::Punctuation, "comma", "comma"}}},
      {"longer than punctuation", "k", {"comma splice"}, {}},
      {"literal escape first", "k", {"literal comma"}, {{E, K::LiteralEscape, "literal comma", {}}}},
      {"alias of another phrase", "k", {"Insert thanks"}, {{E, K::DuplicateAlias, "insert thanks", ".thanks"}}},
      {"alias of a keyless phrase", "k", {"chest pain workup"},
       {{E, K::DuplicateAlias, "chest pain workup", "chest pain workup"}}},
      {"common word only warns", "k", {"the"}, {{W, K::CommonWord, "the", {}}}},
      {"hyphens only", "k", {"---", "---"}, {}},
      {"alias never compared with keys", "k", {"thanks"}, {}},
      {"key first then aliases", "ros", {"comma", "the"},
       {{E, K::DuplicateKey, "ros", ".ros"}, {E, K::Punctuation, "comma", "comma"}, {W, K::CommonWord, "the", {}}}},
  };
  for (const auto& c : cases) {
    auto issues = check_phrase(h.manager(), std::nullopt, c.key, c.aliases);
    ASSERT_TRUE(issues) << c.name << ": " << issues.error();
    EXPECT_EQ(*issues, c.issues) << c.name;
  }
}

TEST(PhraseCheck, TheEditedPhraseIsLeftOutAndAnUnknownIdExcludesNothing) {
  PhraseHarness h;
  const auto thanks = get_phrases(h.manager())->at(0);
  EXPECT_TRUE(check_phrase(h.manager(), thanks.id, "Thanks", {"insert thanks"})->empty());
  EXPECT_EQ(check_phrase(h.manager(), 999, "thanks", {})->size(), 1u);
}

TEST(PhraseCheck, SeesFieldCommandsAsChangedAndWritesTheReply) {
  PhraseHarness h;
  h.manager().set_field_commands({"jump ahead"}, {});
  auto issues = check_phrase(h.manager(), std::nullopt, "k", {"jump ahead now", "next field", "um"});
  ASSERT_TRUE(issues);
  EXPECT_EQ(json::to_text<std::vector<PhraseIssue>>(*issues),
            "[{\"severity\":\"error\",\"kind\":\"field_command\",\"trigger\":\"jump ahead now\","
            "\"detail\":\"jump ahead\"},{\"severity\":\"warning\",\"kind\":\"common_word\",\"trigger\":\"um\","
            "\"detail\":null}]");
}

}  // namespace
}  // namespace murmex::phrases
