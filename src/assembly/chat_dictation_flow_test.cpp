// Chat dictation through the pages' commands on the assembled program, beside
// a hotkey dictation: the two share the recorder, the chat's words come back
// in the reply and never reach the focused field, the history or the hotkey
// dictation's own recording, live stream or paste.
#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "assembly/testing/dictation_flow.h"
#include "commands/testing/pages.h"
#include "common/testing/log_capture.h"
#include "platform/testing/standin.h"
#include "transcription/transcription_manager.h"

namespace murmex::assembly {
namespace {

using commands::test_support::err;
using commands::test_support::ok;
using commands::test_support::Pages;
using dictation::CoordinatorStage;
using testing::DictationFlow;
using testing::FlowOptions;
using namespace std::chrono_literals;

constexpr const char* kChatSpoken = "Patient stable, follow up.";
// What the hotkey dictation pastes of the stand-in's batch text (its phrase
// expanded), and of the streaming stand-in's live text.
constexpr const char* kHotkeyField = "Patient stable, Follow up in [weeks] weeks, check ***.";
constexpr const char* kLiveText = "take two tablets daily";

FlowOptions chat_toggle() {
  FlowOptions options;
  options.push_to_talk = false;
  return options;
}

FlowOptions streaming(std::string final_text) {
  FlowOptions options = chat_toggle();
  options.stream_committed = {"", "take", "take two tablets"};
  options.stream_final = std::move(final_text);
  return options;
}

bool speak_words(DictationFlow& flow) {
  const auto samples = flow.speech(kChatSpoken);
  return !samples.empty() && flow.speak(samples);
}

// A hotkey dictation recorded and stopped whose paste waits for the main
// thread: it is still in progress, but the recorder is free.
bool hotkey_dictation_awaiting_paste(DictationFlow& flow) {
  if (!flow.start_dictation() || !speak_words(flow)) return false;
  flow.main_thread->hold();
  flow.stop_dictation();
  return flow.wait_until([&] {
    const auto lines = flow.shell->lines();
    return std::find(lines.begin(), lines.end(), "main_thread:post") != lines.end() &&
           !flow.recording->recording_in_progress();
  });
}

// The hotkey dictation, let go, pastes its own text and nothing of the chat's.
void expect_hotkey_delivered_alone(DictationFlow& flow, std::string_view field, std::int64_t chat_dictations) {
  flow.main_thread->release();
  ASSERT_TRUE(flow.wait_for_rest());
  EXPECT_EQ(flow.field->text(), field);
  EXPECT_EQ(flow.history_rows().size(), 1u);
  EXPECT_EQ(flow.recordings().size(), 1u);
  EXPECT_EQ(flow.usage_summary().dictations, 1 + chat_dictations);
  EXPECT_FALSE(flow.transcription->chat_stream_mode());
}

TEST(ChatDictationFlow, EveryEndingOfTheStopWhileAHotkeyDictationWaitsToPaste) {
  struct Case {
    const char* name;
    FlowOptions options;
    bool speaks;
    bridge::ReplyBody reply;
    std::int64_t counted;
    const char* hotkey_field;
  };
  // The hotkey dictation's run succeeds, the chat's (the model's second) fails.
  FlowOptions failing = chat_toggle();
  failing.standin_script = [](murmex::test_support::GgufWriter& model) {
    model.set_i32s(murmex::test_support::standin_keys::call_key("run", "status"), {0, 3});
  };
  const Case cases[] = {
      {"batch model", chat_toggle(), true, ok(R"("Patient stable, follow up")"), 1, kHotkeyField},
      {"nothing said: an empty capture", chat_toggle(), false, ok(R"("")"), 0, kHotkeyField},
      {"streaming model: the live text, no second transcription", streaming(kLiveText), true,
       ok(R"("take two tablets daily")"), 1, kLiveText},
      {"streaming model with a blank live text: batch", streaming(" "), true, ok(R"("Patient stable, follow up")"), 1,
       kHotkeyField},
      {"the transcription fails", failing, true,
       err("transcribe-cpp transcription failed: model file not found: run: no such file (status 3)"), 0,
       kHotkeyField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs(log::Level::Debug);
    DictationFlow flow(c.options);
    Pages pages(*flow.app);
    ASSERT_TRUE(hotkey_dictation_awaiting_paste(flow));

    ASSERT_EQ(pages.call("chat_dictate_start"), ok("null"));
    EXPECT_TRUE(flow.recording->recording_in_progress());
    if (c.speaks) {
      ASSERT_TRUE(speak_words(flow));
    } else {
      ASSERT_TRUE(flow.speak(std::vector<float>(audio::kSampleRate, 0.0f)));
    }
    EXPECT_EQ(pages.call("chat_dictate_stop"), c.reply);
    // The recorder had the chat's recording, even when it held no speech.
    EXPECT_EQ(logs->count("chat_dictate_stop: no active chat recording / no samples"), 0u);
    EXPECT_EQ(logs->count("chat_dictate_stop: recording produced no samples"), c.speaks ? 0u : 1u);
    EXPECT_FALSE(flow.recording->recording_in_progress());
    EXPECT_EQ(flow.field->text(), "");  // the chat's text is the reply's alone
    expect_hotkey_delivered_alone(flow, c.hotkey_field, c.counted);
  }
}

TEST(ChatDictationFlow, TheLiveStreamsLastTextIsAwaitedThirtySecondsOnTheAppsClock) {
  DictationFlow flow(streaming(kLiveText));
  Pages pages(*flow.app);
  ASSERT_TRUE(hotkey_dictation_awaiting_paste(flow));

  // A model load that does not end keeps the chat's live stream from starting.
  ASSERT_TRUE(flow.transcription->try_begin_loading());
  ASSERT_EQ(pages.call("chat_dictate_start"), ok("null"));
  ASSERT_TRUE(speak_words(flow));
  const std::size_t waits = flow.clock->scheduled(30s);
  auto stop = std::async(std::launch::async, [&] { return pages.call("chat_dictate_stop"); });
  ASSERT_TRUE(flow.clock->wait_for_scheduled(30s, waits + 1));
  flow.clock->advance(29s);
  EXPECT_EQ(stop.wait_for(0s), std::future_status::timeout);
  flow.clock->advance(1s);
  EXPECT_EQ(stop.get(), err("Timed out waiting 30s for live transcription to finalize"));
  EXPECT_FALSE(flow.transcription->chat_stream_mode());
  EXPECT_FALSE(flow.recording->recording_in_progress());

  flow.transcription->release_loading_flag();
  expect_hotkey_delivered_alone(flow, kLiveText, 0);
}

// The program's end ends a chat's live stream still waiting for a model load
// that never ends: nothing of the stream's worker runs on after the program.
TEST(ChatDictationFlow, TheProgramsEndEndsALiveStreamStillWaitingForItsModel) {
  std::weak_ptr<transcription::TranscriptionManager> manager;
  {
    DictationFlow flow(streaming(kLiveText));
    Pages pages(*flow.app);
    manager = flow.transcription;
    ASSERT_TRUE(flow.transcription->try_begin_loading());  // never released
    ASSERT_EQ(pages.call("chat_dictate_start"), ok("null"));
    ASSERT_TRUE(speak_words(flow));
    // The recorder stops and the stream is told to cancel, which its worker
    // reads only once the load has ended.
    ASSERT_EQ(pages.call("cancel_operation"), ok("null"));
    EXPECT_NE(flow.transcription->active_stream_id(), 0u);
  }
  EXPECT_TRUE(manager.expired());
}

// The default settings type a streaming dictation live into the field.
FlowOptions live_typing() {
  FlowOptions options;
  options.default_settings = true;
  options.stream_committed = {"", "", "", "Patient", "Patient", "Patient stable,"};
  return options;
}

// A chat stop or start while a hotkey dictation records leaves its recording,
// its live stream and its live typing alone.
TEST(ChatDictationFlow, AHotkeyDictationRecordingIsNeitherStoppedNorHeldBack) {
  DictationFlow flow(live_typing());
  Pages pages(*flow.app);
  ASSERT_TRUE(flow.start_dictation());
  ASSERT_TRUE(flow.wait_until([&] { return flow.transcription->stream_began(); }));

  EXPECT_EQ(pages.call("chat_dictate_stop"), ok(R"("")"));
  EXPECT_EQ(pages.call("chat_dictate_start"), err("Already recording"));
  EXPECT_EQ(flow.settled_stage(), CoordinatorStage::recording("transcribe"));
  EXPECT_TRUE(flow.transcription->stream_began());
  EXPECT_FALSE(flow.transcription->chat_stream_mode());

  ASSERT_TRUE(speak_words(flow));
  ASSERT_TRUE(flow.wait_until([&] { return flow.field->text().starts_with("Patient"); }))
      << flow.field->text();
  flow.stop_dictation();
  ASSERT_TRUE(flow.wait_for_rest());
  EXPECT_EQ(flow.field->text(), kHotkeyField);
  EXPECT_EQ(flow.history_rows().size(), 1u);
}

// A streaming chat dictation shows its live text to the pages but types
// nothing into the focused field, though live typing is on; the next hotkey
// dictation types live again.
TEST(ChatDictationFlow, AStreamingChatShowsItsLiveTextButTypesNothing) {
  DictationFlow flow(live_typing());
  Pages pages(*flow.app);
  ASSERT_EQ(pages.call("chat_dictate_start"), ok("null"));
  EXPECT_TRUE(flow.transcription->chat_stream_mode());
  ASSERT_TRUE(speak_words(flow));
  ASSERT_TRUE(flow.wait_until([&] {
    for (const auto& event : flow.events->events())
      if (event.name == "stream-text-event" && event.payload_json.find("Patient stable,") != std::string::npos)
        return true;
    return false;
  }));
  EXPECT_EQ(pages.call("chat_dictate_stop"), ok(R"("Patient stable, follow up")"));
  EXPECT_EQ(flow.field->text(), "");
  EXPECT_FALSE(flow.transcription->chat_stream_mode());
  EXPECT_TRUE(flow.history_rows().empty());
  EXPECT_TRUE(flow.recordings().empty());

  ASSERT_TRUE(flow.start_dictation());
  ASSERT_TRUE(speak_words(flow));
  ASSERT_TRUE(flow.wait_until([&] { return flow.field->text().starts_with("Patient"); }))
      << flow.field->text();
  flow.stop_dictation();
  ASSERT_TRUE(flow.wait_for_rest());
  EXPECT_EQ(flow.field->text(), kHotkeyField);
}

// Cancelling from the tray while a streaming chat dictation records ends its
// stream and with it the hold on field typing: a hotkey dictation started
// before the page stops the chat types live.
TEST(ChatDictationFlow, ACancelledStreamingChatHoldsBackNoLaterDictation) {
  DictationFlow flow(live_typing());
  Pages pages(*flow.app);
  ASSERT_EQ(pages.call("chat_dictate_start"), ok("null"));
  ASSERT_EQ(pages.call("cancel_operation"), ok("null"));
  EXPECT_FALSE(flow.recording->recording_in_progress());
  EXPECT_FALSE(flow.transcription->chat_stream_mode());
  // The cancelled stream's worker reads its cancel only once the model it
  // waits for has loaded, and a dictation that starts before it has gone gets
  // no live stream of its own (its text is pasted at the end instead).
  ASSERT_TRUE(flow.wait_until([&] { return flow.transcription->active_stream_id() == 0; }));

  ASSERT_TRUE(flow.start_dictation());
  ASSERT_TRUE(speak_words(flow));
  ASSERT_TRUE(flow.wait_until([&] { return flow.field->text().starts_with("Patient"); }))
      << flow.field->text();
  EXPECT_EQ(pages.call("chat_dictate_stop"), ok(R"("")"));
  EXPECT_EQ(flow.settled_stage(), CoordinatorStage::recording("transcribe"));
  flow.stop_dictation();
  ASSERT_TRUE(flow.wait_for_rest());
  EXPECT_EQ(flow.field->text(), kHotkeyField);
}

}  // namespace
}  // namespace murmex::assembly
