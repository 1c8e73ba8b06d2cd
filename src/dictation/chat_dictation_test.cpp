// Chat dictation over recording doubles of the recorder and the transcription
// service: the start's order and how a refused start backs out without
// touching the dictation that holds the recorder, every ending of the stop,
// the usage count and the punctuation pass.
#include "dictation/chat_dictation.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/testing/log_capture.h"
#include "dictation/testing/dictation_app.h"
#include "history/usage_counter.h"

namespace murmex::dictation {
namespace {

using test_support::DictationApp;

models::ModelInfo chat_model(std::string id, bool streaming) {
  models::ModelInfo m;
  m.id = std::move(id);
  m.supports_streaming = streaming;
  return m;
}

// The app with a batch and a streaming model, voice activity switched off
// (chat dictation detects it all the same), and a usage counter whose records
// the test reads straight off its channel.
struct ChatApp {
  ChatApp() {
    t.add_model(chat_model("batch", false));
    t.add_model(chat_model("stream", true));
    t.settings([](settings::AppSettings& s) { s.vad_enabled = false; });
    auto [sender, receiver] = channel<history::UsageMessage>();
    usage_records = std::move(receiver);
    usage = std::make_shared<history::UsageCounter>(std::move(sender), true,
                                                    history::UsageClock(t.clock, t.app->platform().local_time));
    chat = ChatDictation::create(*t.app, t.services, usage).value();
  }

  void select(std::string id) {
    t.settings([&](settings::AppSettings& s) { s.selected_model = std::move(id); });
  }
  // The words of each usage record sent so far.
  std::vector<std::uint32_t> counted() {
    std::vector<std::uint32_t> out;
    while (auto message = usage_records.try_recv().first)
      if (auto* record = std::get_if<history::UsageRecord>(&*message)) out.push_back(record->words);
    return out;
  }

  DictationApp t;
  Receiver<history::UsageMessage> usage_records;
  std::shared_ptr<history::UsageCounter> usage;
  std::shared_ptr<ChatDictation> chat;
};

TEST(ChatDictationStart, StartsInOrderAndARefusalLeavesTheHoldersStreamAndMode) {
  struct Case {
    const char* name;
    std::string selected;
    // What runs already: the recorder is held, a stream runs, the mode is on.
    bool recorder_held;
    bool stream_running;
    bool mode_on;
    std::optional<std::string> refusal;  // of the recorder, besides "Already recording"
    std::vector<std::string> calls;
    bool mode_after;
  };
  const std::vector<Case> cases = {
      {"batch model: detection on though the setting is off", "batch", false, false, false, std::nullopt,
       {"model_load", "start_recording:chat_dictate:1"}, false},
      {"unknown model starts in batch", "gone", false, false, false, std::nullopt,
       {"model_load", "start_recording:chat_dictate:1"}, false},
      {"streaming model: mode on before the stream", "stream", false, false, false, std::nullopt,
       {"model_load", "chat_stream_mode:on", "stream:start", "start_recording:chat_dictate:2"}, true},
      {"microphone fails: the stream it began goes", "stream", false, false, false,
       "Failed to open microphone: access denied",
       {"model_load", "chat_stream_mode:on", "stream:start", "start_recording:chat_dictate:2", "stream:cancel",
        "chat_stream_mode:off"},
       false},
      {"hotkey dictation streams: its stream and mode stay", "stream", true, true, false, std::nullopt,
       {"model_load", "chat_stream_mode:on", "stream:start", "start_recording:chat_dictate:2", "chat_stream_mode:off"},
       false},
      {"a streaming chat dictation records: it keeps its mode", "stream", true, true, true, std::nullopt,
       {"model_load", "chat_stream_mode:on", "stream:start", "start_recording:chat_dictate:2", "chat_stream_mode:on"},
       true},
      {"hotkey dictation records in batch", "batch", true, false, false, std::nullopt,
       {"model_load", "start_recording:chat_dictate:1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    ChatApp a;
    a.select(c.selected);
    a.t.recording->busy = c.recorder_held;
    a.t.transcription->began = c.stream_running;
    a.t.transcription->chat_stream_mode = c.mode_on;
    if (c.refusal) a.t.recording->fail_start(*c.refusal);

    const Status started = a.chat->start();
    const std::optional<std::string> expected_error =
        c.refusal ? c.refusal : c.recorder_held ? std::optional<std::string>("Already recording") : std::nullopt;
    if (expected_error) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), *expected_error);  // the recorder's text, unchanged
    } else {
      EXPECT_TRUE(started) << started.error();
      EXPECT_EQ(logs->count(fmt::format("chat_dictate_start: recording started (streaming={})",
                                        c.selected == "stream")),
                1u);
    }
    EXPECT_EQ(a.t.journal->lines(), c.calls);
    EXPECT_EQ(a.t.transcription->chat_stream_mode.load(), c.mode_after);
    // A stream that ran before the start runs after it, whatever the outcome.
    if (c.stream_running) {
      EXPECT_TRUE(a.t.transcription->began.load());
    }
  }
}

TEST(ChatDictationStop, EveryEndingRepliesAndLeavesTheModeOff) {
  using Finalize = std::function<Result<std::optional<std::string>>()>;
  using Transcribe = std::function<Result<std::string>(const std::vector<float>&)>;
  const std::vector<float> kCapture(20'000, 0.1f);
  struct Case {
    const char* name;
    // What the recorder hands back under the chat binding.
    std::optional<std::vector<float>> samples;
    bool mode_on;
    Finalize finalize;
    Transcribe transcribe;
    Result<std::string> reply;
    std::vector<std::string> calls;  // after the recorder's stop
    std::vector<std::uint32_t> counted;
    const char* log;
  };
  const auto no_live = [] { return Result<std::optional<std::string>>(std::nullopt); };
  const auto live = [](std::string text) {
    return [text] { return Result<std::optional<std::string>>(std::optional<std::string>(text)); };
  };
  const auto batch = [](Result<std::string> text) -> Transcribe {
    return [text](const std::vector<float>&) { return text; };
  };
  const Transcribe never = batch(Error{"transcribed though it should not be"});
  const std::string kTimeout = "Timed out waiting 30s for live transcription to finalize";
  const char* kNoRecording = "chat_dictate_stop: no active chat recording / no samples";
  const std::vector<std::string> kBatch = {"stream:finalize", "transcribe:20000", "chat_stream_mode:off"};
  const std::vector<Case> cases = {
      {"no chat recording, a hotkey dictation's stream runs", std::nullopt, false, no_live, never, std::string(),
       {"chat_stream_mode:off"}, {}, kNoRecording},
      {"no chat recording, the chat's stream was left on", std::nullopt, true, no_live, never, std::string(),
       {"chat_stream_mode:off", "stream:cancel"}, {}, kNoRecording},
      {"empty capture", std::vector<float>{}, true, no_live, never, std::string(),
       {"stream:cancel", "chat_stream_mode:off"}, {}, "chat_dictate_stop: recording produced no samples"},
      {"live text used as it is, then trimmed", kCapture, true, live("  take two tablets \n"), never,
       std::string("take two tablets"), {"stream:finalize", "chat_stream_mode:off"}, {3}, nullptr},
      {"blank live text falls back to batch", kCapture, true, live(" \t"), batch(std::string(" twice daily ")),
       std::string("twice daily"), kBatch, {2}, nullptr},
      {"no live stream: batch", kCapture, false, no_live, batch(std::string("twice daily")),
       std::string("twice daily"), kBatch, {2}, nullptr},
      {"blank transcript: empty and not counted", kCapture, false, no_live, batch(std::string(" \u2003\n")),
       std::string(), kBatch, {}, nullptr},
      {"the live stream's failure is the reply", kCapture, true,
       [&] { return Result<std::optional<std::string>>(Error{kTimeout}); }, never, Error{kTimeout},
       {"stream:finalize", "chat_stream_mode:off"}, {}, nullptr},
      {"the transcription's failure is the reply", kCapture, false, no_live,
       batch(Error{"Transcription failed: engine crashed"}), Error{"Transcription failed: engine crashed"}, kBatch, {},
       nullptr},
      {"a throw inside the task", kCapture, true,
       []() -> Result<std::optional<std::string>> { throw std::runtime_error("stream worker vanished"); }, never,
       Error{"chat dictation task failed: stream worker vanished"}, {"stream:finalize", "chat_stream_mode:off"}, {},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    ChatApp a;
    a.t.recording->generation = 7;
    a.t.recording->on_stop = [&] { return c.samples; };
    a.t.transcription->chat_stream_mode = c.mode_on;
    a.t.transcription->began = true;
    a.t.transcription->on_finalize = c.finalize;
    a.t.transcription->on_transcribe = c.transcribe;

    const Result<std::string> reply = a.chat->stop();
    ASSERT_EQ(reply.ok(), c.reply.ok()) << (reply.ok() ? *reply : reply.error());
    if (reply.ok()) EXPECT_EQ(*reply, *c.reply);
    else EXPECT_EQ(reply.error(), c.reply.error());

    // The recorder is asked only for a chat recording, with the generation read first.
    auto calls = a.t.journal->lines();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "stop_recording:chat_dictate:7");
    calls.erase(calls.begin());
    EXPECT_EQ(calls, c.calls);
    EXPECT_FALSE(a.t.transcription->chat_stream_mode.load());
    EXPECT_EQ(a.counted(), c.counted);
    if (c.log) {
      EXPECT_EQ(logs->count(c.log), 1u);
    }
  }
}

TEST(ChatDictationStop, CountsTheSpokenWordsThenAppliesTheUsersPunctuation) {
  const std::string kSaid = "take two tablets comma twice daily new line follow up";
  struct Case {
    const char* name;
    settings::DictationPunctuation punctuation;
    bool layout_commands;
    bool counting;
    std::string reply;
    std::vector<std::uint32_t> counted;
  };
  const std::vector<Case> cases = {
      {"as transcribed", settings::DictationPunctuation::Auto, false, true, kSaid, {10}},
      {"spoken punctuation: marks and line breaks, the phrase stays words",
       settings::DictationPunctuation::Spoken, false, true, "Take two tablets, twice daily\nFollow up", {10}},
      {"layout commands alone: line breaks only", settings::DictationPunctuation::Auto, true, true,
       "take two tablets comma twice daily\nfollow up", {10}},
      {"counting off", settings::DictationPunctuation::Auto, false, false, kSaid, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatApp a;
    a.t.settings([&](settings::AppSettings& s) {
      s.punctuation_mode = c.punctuation;
      s.voice_layout_commands = c.layout_commands;
    });
    a.usage->set_enabled(c.counting);
    a.t.recording->on_stop = [] { return std::vector<float>(20'000, 0.1f); };
    a.t.transcription->on_transcribe = [&](const std::vector<float>&) { return Result<std::string>(kSaid); };
    EXPECT_EQ(a.chat->stop().value(), c.reply);
    EXPECT_EQ(a.counted(), c.counted);
  }
}

TEST(ChatDictation, MissingServicesAreAStartUpError) {
  DictationApp t;
  EXPECT_TRUE(ChatDictation::create(*t.app, t.services, nullptr).ok());
  struct Case {
    const char* name;
    std::function<void(DictationServices&)> remove;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"recorder", [](DictationServices& s) { s.recording = nullptr; }, "chat dictation has no recorder"},
      {"transcription", [](DictationServices& s) { s.transcription = nullptr; },
       "chat dictation has no transcription service"},
      {"models", [](DictationServices& s) { s.models = nullptr; }, "chat dictation has no model catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<DictationServices>(*t.services);
    c.remove(*services);
    auto created = ChatDictation::create(*t.app, services, nullptr);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), c.error);
  }
}

}  // namespace
}  // namespace murmex::dictation
