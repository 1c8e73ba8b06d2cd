// The lines the dictation desk and the simulated dictation add to the page
// host's protocol, driven as a browser test drives them.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/test_files.h"
#include "pagehost/program/dictation_desk.h"
#include "pagehost/program/host_lines.h"
#include "pagehost/program/simulated_dictation.h"

namespace murmex::pagehost {
namespace {

struct LineCase {
  const char* line;
  const char* answer;
};

void expect_answers(const HostLines& lines, std::initializer_list<LineCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(lines.answer(c.line), c.answer);
  }
}

TEST(DeskLines, DriveTheEditorAndRefuseWhatTheDeskCannotDo) {
  DictationDesk desk;
  HostLines lines;
  desk.add_lines(lines);
  expect_answers(lines, {
                            {"desk select Grüße, \"Welt\"", "ok"},
                            {"desk field", R"(field "Grüße, \"Welt\"")"},
                            {"desk select", "ok"},
                            {"desk field", R"(field "")"},
                            {"desk keys ctrl+@", "error unknown keys: ctrl+@"},
                            {"desk keys ctrl+tab", "error unknown keys: ctrl+tab"},
                            {"desk edition lite", "error not an edition: lite"},
                            // Not installed: there is no microphone to speak into.
                            {"desk speak", "error not heard"},
                            {"desk bogus", "error unknown command: desk bogus"},
                        });

  // The edition probes answer only once the test said the edition is full.
  platform::PageCallRequest probe;
  probe.command = "ai_chat_supported";
  std::optional<std::string> answered;
  const platform::PageReply reply = [&](bool ok, std::string body) { answered = (ok ? "ok " : "error ") + body; };
  EXPECT_FALSE(desk.answer(probe, reply));
  EXPECT_EQ(lines.answer("desk edition full"), "ok");
  EXPECT_TRUE(desk.answer(probe, reply));
  EXPECT_EQ(answered, "ok true");
  probe.command = "get_app_settings";
  EXPECT_FALSE(desk.answer(probe, reply));
}

TEST(DictationLines, WriteTheSpeechModelAndRefuseMalformedLines) {
  test_support::ScratchDir dir{"murmex-dictation-lines"};
  SimulatedDictation dictation(dir / "models");
  HostLines lines;
  dictation.add_lines(lines);
  const auto model = dir / "models" / "standin-speech.gguf";

  expect_answers(lines, {
                            {"mic tone loud", "error not a frequency: loud"},
                            {"mic tone", "error not a frequency: "},
                            {"press ctrl+nokey", "error not a binding: ctrl+nokey"},
                            {"release", "error not a binding: "},
                            {"speech finish-ms=soon one|two", "error not a time: soon"},
                            {"mic volume 3", "error unknown command: mic volume 3"},
                        });
  EXPECT_FALSE(std::filesystem::exists(model));
  EXPECT_TRUE(lines.answer("mic wav " + (dir / "missing.wav").string()).starts_with("error "));

  expect_answers(lines, {
                            {"speech finish-ms=250 one|one two|one two three", "ok standin-speech"},
                            {"mic tone 450", "ok"},
                            {"mic silence", "ok"},
                            {"mic deny", "ok"},
                            {"mic allow", "ok"},
                            {"press ctrl+space", "ok"},
                            {"release ctrl+space", "ok"},
                        });
  // The model carries the script the line gave: every text in turn.
  const std::string written = test_support::read_file(model);
  for (const char* text : {"one two three", "one two"}) EXPECT_NE(written.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace murmex::pagehost
