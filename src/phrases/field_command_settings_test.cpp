#include "phrases/field_command_settings.h"

#include <gtest/gtest.h>

#include "common/json_record.h"
#include "phrases/phrase_editing.h"
#include "phrases/testing/phrase_harness.h"
#include "settings/settings_service.h"

namespace murmex::phrases {
namespace {

using testing::PhraseHarness;
using Kind = FieldCommandIssueKind;
constexpr auto Err = FieldCommandSeverity::Error;
constexpr auto Warn = FieldCommandSeverity::Warning;
constexpr auto N = settings::FieldDirection::Next;
constexpr auto P = settings::FieldDirection::Previous;

std::vector<std::string> eleven() {
  std::vector<std::string> out;
  for (const char* w : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet",
                        "kilo"})
    out.push_back(std::string("jump ") + w);
  return out;
}

TEST(FieldCommandChecks, FirstRuleDecidesEachEntry) {
  PhraseHarness h;  // library: "thanks" (alias "insert thanks"), "ros" (aliases "review of systems", "ros")
  struct Case {
    const char* name;
    std::vector<std::string> next, previous;
    std::vector<FieldCommandIssue> issues;
  };
  std::vector<FieldCommandIssue> eleven_issues = {{Err, Kind::TooManyCommands, N, "", "10"}};
  const Case cases[] = {
      {"defaults", {"next field", "next blank"}, {"previous field", "previous blank"}, {}},
      {"variant repeats", {"next field", "Next-Field!"}, {}, {{Err, Kind::Duplicate, N, "next field", "next"}}},
      {"across lists", {"next field"}, {"next field"}, {{Err, Kind::Duplicate, P, "next field", "next"}}},
      {"eleven", eleven(), {}, eleven_issues},
      {"five words", {"one two three four five"}, {}, {{Err, Kind::TooManyWords, N, "one two three four five", {}}}},
      {"empty", {" !? "}, {}, {{Err, Kind::Empty, N, "", {}}}},
      {"common word", {"next"}, {}, {{Err, Kind::CommonWord, N, "next", {}}}},
      {"one word", {"onward"}, {}, {{Warn, Kind::OneWord, N, "onward", {}}}},
      // "new" is a common word, and that rule comes before the punctuation rule.
      {"common word before punctuation", {"new"}, {}, {{Err, Kind::CommonWord, N, "new", {}}}},
      {"punctuation prefix", {"question"}, {}, {{Err, Kind::PunctuationCollision, N, "question", "question mark"}}},
      {"punctuation", {"comma"}, {}, {{Err, Kind::PunctuationCollision, N, "comma", "comma"}}},
      {"literal", {"literal jump"}, {}, {{Err, Kind::LiteralEscape, N, "literal jump", {}}}},
      {"phrase key", {"thanks"}, {}, {{Err, Kind::PhraseCollision, N, "thanks", ".thanks"}}},
      {"alias prefix", {"insert"}, {}, {{Err, Kind::PhraseCollision, N, "insert", "insert thanks"}}},
      {"longer than alias", {"insert thanks now"}, {}, {}},
      {"rejected repeat", {"comma", "comma"}, {},
       {{Err, Kind::PunctuationCollision, N, "comma", "comma"}, {Err, Kind::PunctuationCollision, N, "comma", "comma"}}},
  };
  auto library = get_phrases(h.manager());
  for (const auto& c : cases) {
    const auto check = check_field_command_lists(c.next, c.previous, *library);
    EXPECT_EQ(check.issues, c.issues) << c.name;
    EXPECT_FALSE(check.saved);
  }
  // The eleven entries are still examined one by one after the list issue.
  EXPECT_EQ(check_field_command_lists(eleven(), {}, *library).next.size(), 11u);
  const auto normalised = check_field_command_lists({"Next-Field!", "!!"}, {}, *library);
  EXPECT_EQ(normalised.next, (std::vector<std::string>{"next field", ""}));
}

TEST(FieldCommandSettings, SavingReachesSettingsManagerAndPhraseSet) {
  PhraseHarness h;
  auto checked = check_field_commands(h.manager(), {"Onward-Now"}, {"go back one"});
  ASSERT_TRUE(checked);
  EXPECT_FALSE(checked->saved);
  EXPECT_EQ(settings::get_settings(h.app()).field_next_commands,
            (std::vector<std::string>{"next field", "next blank"}));  // a check never saves

  auto saved = save_field_commands(h.app(), h.manager(), {"Onward-Now", "hop"}, {"go back one"});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->saved);
  EXPECT_EQ(json::to_text<FieldCommandsCheck>(*saved),
            "{\"next\":[\"onward now\",\"hop\"],\"previous\":[\"go back one\"],\"issues\":[{\"severity\":\"warning\","
            "\"kind\":\"one_word\",\"direction\":\"next\",\"command\":\"hop\",\"detail\":null}],\"saved\":true}");
  const auto stored = settings::get_settings(h.app());
  EXPECT_EQ(stored.field_next_commands, (std::vector<std::string>{"onward now", "hop"}));
  EXPECT_EQ(stored.field_previous_commands, (std::vector<std::string>{"go back one"}));
  const auto set = h.manager().current();
  ASSERT_EQ(set->field_commands.size(), 3u);
  EXPECT_EQ(join_words(set->field_commands[0].words), "go back one");

  // The next start compiles the saved commands.
  EXPECT_EQ(h.restart()->copy_field_commands().next, (std::vector<std::string>{"onward now", "hop"}));

  auto refused = save_field_commands(h.app(), h.manager(), {"comma"}, {});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->saved);
  EXPECT_EQ(settings::get_settings(h.app()).field_next_commands, stored.field_next_commands);

  auto reset = reset_field_commands(h.app(), h.manager());
  ASSERT_TRUE(reset);
  EXPECT_TRUE(reset->saved);
  EXPECT_TRUE(reset->issues.empty());
  EXPECT_EQ(h.manager().copy_field_commands().next, (std::vector<std::string>{"next field", "next blank"}));
}

TEST(FieldCommandSettings, ResetIsRefusedWhenTheLibraryClashes) {
  PhraseHarness h;
  ASSERT_TRUE(save_field_commands(h.app(), h.manager(), {"onward"}, {"rearward"})->saved);
  // Allowed now that "next field" is no longer a command.
  ASSERT_TRUE(add_phrase(h.manager(), {"nf", {"next field"}, "x", {}}));
  auto reset = reset_field_commands(h.app(), h.manager());
  ASSERT_TRUE(reset);
  EXPECT_FALSE(reset->saved);
  EXPECT_EQ(reset->issues.front().kind, Kind::PhraseCollision);
  EXPECT_EQ(settings::get_settings(h.app()).field_next_commands, (std::vector<std::string>{"onward"}));
}

}  // namespace
}  // namespace murmex::phrases
