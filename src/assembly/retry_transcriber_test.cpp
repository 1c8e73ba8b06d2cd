// Retrying a stored recording through the pages' command with the real
// speech side: a WAV file from the program's own writer, the transcription
// manager over the stand-in speech library with scripted models, and the
// dictation's output processing.
#include "assembly/retry_transcriber.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/wav_writer.h"
#include "bridge/bridge.h"
#include "bridge/in_process.h"
#include "commands/command_table.h"
#include "commands/history_types.h"
#include "common/runtime.h"
#include "history/history_store.h"
#include "transcription/testing/manager_harness.h"

namespace murmex::assembly {
namespace {

using bridge::ReplyBody;

// One second of a 440 Hz tone at 16 kHz, as a recording is stored.
std::vector<float> tone() {
  std::vector<float> samples(16000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 *
                                           static_cast<double>(i) / 16000.0));
  return samples;
}

class RetryTranscriberTest : public ::testing::Test {
protected:
  RetryTranscriberTest() {
    std::filesystem::create_directories(h.t.data_dir());
    history = history::HistoryManager::create(*h.app).value();
    h.app->state().manage(history);
    auto services = std::make_shared<dictation::DictationServices>();
    services->transcription = dictation::transcription_control(h.manager);
    services->models = dictation::model_lookup(h.models);
    h.app->state().manage(retry_transcriber(*h.app, h.manager, services));
  }
  // The registry holds services that hold the application handle.
  ~RetryTranscriberTest() override { h.app->state().clear(); }

  ReplyBody retry(std::int64_t id) {
    return pages.call_and_wait("retry_history_entry_transcription",
                               fmt::format(R"({{"id": {}}})", id));
  }
  std::vector<std::string> updates() const {
    return h.payloads(history::kHistoryUpdateEvent);
  }

  transcription::testing::ManagerHarness h;
  std::shared_ptr<history::HistoryManager> history;
  Runtime runtime{RuntimeOptions{2, 8}};
  bridge::Bridge bridge{std::shared_ptr<const AppHandle>(h.app.get(), [](const AppHandle*) {}),
                        commands::program_command_table(),
                        {},
                        &runtime};
  bridge::InProcessTransport pages{bridge};
};

TEST_F(RetryTranscriberTest,
       RetranscribesTheStoredRecordingWithTheSelectedModel) {
  struct Case {
    const char *model;
    const char *heard;
    const char *language;
    std::optional<std::string> converted; // what script conversion made of it
  };
  const Case cases[] = {
      {"standin-en", "Take two tablets twice daily.", "auto", std::nullopt},
      {"standin-zh", "汉语", "zh-Hant", "漢語"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.model);
    h.add_model(c.model, transcription::testing::speech_model(c.heard));
    // A change of model unloads the one in force; the retry loads the new one.
    h.manager->unload_model();
    h.set([&](settings::AppSettings &s) {
      s.selected_model = c.model;
      s.selected_language = c.language;
    });
    const std::string file = fmt::format("murmex-{}.wav", c.model);
    ASSERT_TRUE(audio::save_wav_file(history->recordings_dir() / file, tone()));
    const auto id = history
                        ->save_transcription(file, "old words", false,
                                             "old processed", "old prompt")
                        ->id;

    EXPECT_EQ(retry(id), ReplyBody::success("null"));
    const auto after = history->get_entry_by_id(id).value().value();
    EXPECT_EQ(after.transcription_text, c.heard);
    EXPECT_EQ(after.post_processed_text, c.converted);
    EXPECT_EQ(after.post_process_prompt, std::nullopt);
    EXPECT_EQ(h.manager->current_model_id(), c.model);
    ASSERT_FALSE(updates().empty());
    EXPECT_EQ(updates().back(),
              R"({"action":"updated","entry":)" + json::to_text(after) + "}");
  }
}

TEST_F(RetryTranscriberTest, ReaderAndModelFailuresLeaveTheEntryAlone) {
  const auto wav = history->recordings_dir() / "murmex-1.wav";
  const auto id = history
                      ->save_transcription("murmex-1.wav", "old words", false,
                                           std::nullopt, std::nullopt)
                      ->id;
  struct Case {
    const char *name;
    std::function<void()> arrange;
    std::string reply;
  };
  const Case cases[] = {
      {"not a WAV file", [&] { murmex::test_support::write_file(wav, "RIFF"); },
       "Failed to load audio: Failed to read enough bytes."},
      {"no model selected",
       [&] {
         ASSERT_TRUE(audio::save_wav_file(wav, tone()));
         h.set([](settings::AppSettings &s) {
           s.selected_model = "no-such-model";
         });
       },
       "Model is not loaded for transcription."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::size_t before = updates().size();
    EXPECT_EQ(retry(id), ReplyBody::failure(c.reply));
    EXPECT_EQ(updates().size(), before);
    EXPECT_EQ(history->get_entry_by_id(id).value()->transcription_text,
              "old words");
  }
}

} // namespace
}  // namespace murmex::assembly
