#include "pagehost/program/host_lines.h"

#include <gtest/gtest.h>

namespace murmex::pagehost {
namespace {

// Each head answers with itself and the argument it was given, so a case
// shows which command a line reached and with what.
HostLines echoing(std::initializer_list<const char*> heads) {
  HostLines lines;
  for (const char* head : heads)
    lines.add(head, [head = std::string(head)](std::string_view argument) {
      return head + "[" + std::string(argument) + "]";
    });
  return lines;
}

TEST(HostLines, AnswersEachLineByTheLongestWholeWordHeadItStartsWith) {
  const HostLines lines = echoing({"pick", "mic", "mic tone", "desk select", "launch"});
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"pick", "pick[]"},
      {"pick /data/a b.wav", "pick[/data/a b.wav]"},
      {"mic tone 440", "mic tone[440]"},
      {"mic tones", "mic[tones]"},
      {"mic", "mic[]"},
      {"desk select ", "desk select[]"},
      {"desk select  two spaces", "desk select[ two spaces]"},
      {"launch --toggle-transcription", "launch[--toggle-transcription]"},
      // A head is a whole word: a longer word that begins with one is not it.
      {"pickle", "error unknown command: pickle"},
      {"desk", "error unknown command: desk"},
      {"desk field", "error unknown command: desk field"},
      {"", "error unknown command: "},
      {" pick", "error unknown command:  pick"},
      {"PICK", "error unknown command: PICK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(lines.answer(c.line), c.answer);
  }
}

TEST(HostLines, ALaterCommandOfTheSameHeadReplacesTheEarlier) {
  HostLines lines = echoing({"link"});
  lines.add("link", [](std::string_view) { return std::string("no listener"); });
  EXPECT_EQ(lines.answer("link murmex://x"), "no listener");
}

}  // namespace
}  // namespace murmex::pagehost
