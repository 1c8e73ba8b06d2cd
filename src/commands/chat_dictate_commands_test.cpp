// The chat dictation commands as the pages call them, by name through the
// in-process bridge, over recording doubles of the recorder and the
// transcription service: the exact replies and refusals, and the rows the
// pages' client is generated from.
#include <gtest/gtest.h>

#include "commands/command_groups.h"
#include "commands/testing/catalogue_lines.h"
#include "commands/testing/pages.h"
#include "dictation/chat_dictation.h"
#include "dictation/testing/dictation_app.h"

namespace murmex::commands {
namespace {

using test_support::err;
using test_support::ok;

TEST(ChatDictateCommands, StartAndStopReplyAsThePagesExpect) {
  dictation::test_support::DictationApp t;
  test_support::Pages pages(*t.app);
  EXPECT_EQ(pages.call("chat_dictate_stop"),
            err("state not managed for field `chatDictation` on command `chat_dictate_stop`. You must call "
                "`.manage()` before using this command"));
  t.app->state().manage(dictation::ChatDictation::create(*t.app, t.services, nullptr).value());

  // Without a chat recording: an empty text, not an error, as often as asked.
  EXPECT_EQ(pages.call("chat_dictate_stop"), ok(R"("")"));
  EXPECT_EQ(pages.call("chat_dictate_stop"), ok(R"("")"));

  EXPECT_EQ(pages.call("chat_dictate_start"), ok("null"));
  EXPECT_EQ(pages.call("chat_dictate_start"), err("Already recording"));
  t.recording->on_stop = [] { return std::vector<float>(20'000, 0.1f); };
  t.transcription->on_transcribe = [](const std::vector<float>&) {
    return Result<std::string>(std::string(" Take two \"tablets\"\n"));
  };
  EXPECT_EQ(pages.call("chat_dictate_stop"), ok(R"("Take two \"tablets\"")"));

  t.recording->fail_start("Failed to open microphone: access denied");
  EXPECT_EQ(pages.call("chat_dictate_start"), err("Failed to open microphone: access denied"));
  t.recording->fail_start(std::nullopt);
  EXPECT_EQ(pages.call("chat_dictate_start"), ok("null"));
  t.transcription->on_transcribe = [](const std::vector<float>&) {
    return Result<std::string>(Error{"Model is not loaded for transcription."});
  };
  EXPECT_EQ(pages.call("chat_dictate_stop"), err("Model is not loaded for transcription."));
  t.app->state().clear();
}

TEST(ChatDictateCommands, CatalogueRows) {
  EXPECT_EQ(test_support::catalogue_lines(chat_dictation_rows()),
            (std::vector<std::string>{
                "chat_dictate_start sync () -> null | error",
                "chat_dictate_stop async () -> string | error",
            }));
}

}  // namespace
}  // namespace murmex::commands
