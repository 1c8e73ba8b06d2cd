#include "dictation/transcribe_action.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "dictation/testing/dictation_app.h"

namespace murmex::dictation {
namespace {

using namespace std::chrono_literals;
using settings::OverlayStyle;
using test_support::DictationApp;

// The journal without what background threads add at their own pace.
std::vector<std::string> in_order(const test_support::Journal& journal) {
  std::vector<std::string> out;
  for (auto& line : journal.lines())
    if (line != "ensure_recorder" && line != "mute") out.push_back(line);
  return out;
}

std::vector<std::string> emitted_lines(const platform::sim::RecordingEventSink& events) {
  std::vector<std::string> out;
  for (const auto& e : events.events())
    out.push_back(e.name + (e.target.window_label ? "@" + *e.target.window_label : "") + " " + e.payload_json);
  return out;
}

models::ModelInfo streaming_model(std::string id, bool streaming) {
  models::ModelInfo m;
  m.id = std::move(id);
  m.supports_streaming = streaming;
  return m;
}

struct StartCase {
  const char* name;
  bool always_on;
  bool vad;
  OverlayStyle overlay;
  std::string selected_model;
  std::optional<std::string> failure;
  std::vector<std::string> calls;
  std::vector<std::string> events;
};

TEST(TranscribeActionStart, PreparesAndStartsInOrderOrReportsWhy) {
  const std::vector<StartCase> cases = {
      {"on-demand, batch model", false, true, OverlayStyle::Live, "batch", std::nullopt,
       {"model_load", "tray:recording", "overlay:recording", "start_recording:transcribe:1",
        "cancel_hotkey:register:transcribe"},
       {"dictation-state true"}},
      {"streaming model under the live overlay", true, true, OverlayStyle::Live, "stream", std::nullopt,
       {"model_load", "tray:recording", "stream:start", "overlay:streaming", "start_recording:transcribe:2",
        "cancel_hotkey:register:transcribe"},
       {"dictation-state true"}},
      {"minimal overlay streams but shows recording; no detector", false, false, OverlayStyle::Minimal, "stream",
       std::nullopt,
       {"model_load", "tray:recording", "stream:start", "overlay:recording", "start_recording:transcribe:0",
        "cancel_hotkey:register:transcribe"},
       {"dictation-state true"}},
      {"unknown model, no overlay", false, true, OverlayStyle::None, "nobody-knows", std::nullopt,
       {"model_load", "tray:recording", "start_recording:transcribe:1", "cancel_hotkey:register:transcribe"},
       {"dictation-state true"}},
      {"access denied shows the error card", false, true, OverlayStyle::Live, "stream",
       "Failed to open microphone stream: ACCESS IS DENIED.",
       {"model_load", "tray:recording", "stream:start", "overlay:streaming", "start_recording:transcribe:2",
        "stream:cancel", "tray:idle", "overlay:error"},
       {R"(overlay-error@recording_overlay {"kind":"microphone_permission_denied"})",
        R"(recording-error {"error_type":"microphone_permission_denied","detail":"Failed to open microphone stream: ACCESS IS DENIED."})"}},
      {"no overlay: the overlay is hidden, the pages still hear of it", true, true, OverlayStyle::None, "batch",
       "No input device found",
       {"model_load", "tray:recording", "start_recording:transcribe:1", "stream:cancel", "tray:idle", "overlay:hide"},
       {R"(recording-error {"error_type":"no_input_device","detail":"No input device found"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictationApp t;
    t.settings([&](settings::AppSettings& s) {
      s.always_on_microphone = c.always_on;
      s.vad_enabled = c.vad;
      s.overlay_style = c.overlay;
      s.selected_model = c.selected_model;
      s.audio_feedback = false;
    });
    t.add_model(streaming_model("batch", false));
    t.add_model(streaming_model("stream", true));
    t.recording->fail_start(c.failure);
    TranscribeAction(t.services, false).start(*t.app, "transcribe", "ctrl+space");
    EXPECT_EQ(in_order(*t.journal), c.calls);
    EXPECT_EQ(emitted_lines(*t.events), c.events);
    EXPECT_TRUE(t.journal->wait_for("ensure_recorder"));
  }
}

TEST(TranscribeActionStart, WithNoModelChosenThePressStartsNothingAndTheLogSaysWhy) {
  log::ScopedCapture logs;
  DictationApp t;
  t.settings([](settings::AppSettings& s) { s.selected_model.clear(); });
  t.add_model(streaming_model("batch", false));
  TranscribeAction(t.services, false).start(*t.app, "transcribe", "ctrl+space");
  EXPECT_EQ(t.journal->lines(), std::vector<std::string>{});
  EXPECT_EQ(emitted_lines(*t.events), std::vector<std::string>{});
  EXPECT_FALSE(t.recording->recording_in_progress());
  EXPECT_EQ(logs->count("No speech model is chosen yet; the press of transcribe starts no recording"), 1u);
}

TEST(TranscribeActionStart, TheMuteFollowsTheStartSoundLaterInOnDemandMode) {
  DictationApp t;
  t.settings([](settings::AppSettings& s) { s.audio_feedback = false; });
  TranscribeAction(t.services, false).start(*t.app, "transcribe", "hk");
  EXPECT_FALSE(t.journal->contains("mute"));
  t.clock->advance(99ms);
  EXPECT_FALSE(t.journal->contains("mute"));
  t.clock->advance(1ms);
  EXPECT_TRUE(t.journal->wait_for("mute"));
}

TEST(TranscribeActionStart, TheErrorCardHidesAfterEightSecondsUnlessShownAgain) {
  DictationApp t;
  t.recording->fail_start("device gone");
  TranscribeAction action(t.services, false);
  action.start(*t.app, "transcribe", "hk");
  t.clock->advance(5s);
  action.start(*t.app, "transcribe", "hk");  // a second failure moves the generation
  t.clock->advance(3s);
  EXPECT_EQ(t.journal->with_prefix("overlay:hide").size(), 0u);
  t.clock->advance(5s);
  EXPECT_EQ(t.journal->with_prefix("overlay:hide").size(), 1u);
}

TEST(TranscribeActionStart, ClassifiesRecordingErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Access is denied. (0x80070005)", "microphone_permission_denied"},
      {"PERMISSION DENIED by the system", "microphone_permission_denied"},
      {"No input device found", "no_input_device"},
      {"Failed to fetch preferred config (CoreAudio)", "no_input_device"},
      {"failed to fetch preferred config", "unknown"},
      {"Already recording", "unknown"},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(classify_recording_error(text), kind) << text;
}

struct StopCase {
  const char* name;
  OverlayStyle overlay;
  bool stream_began;
  bool post_process;
  std::vector<std::string> calls;
  std::vector<std::string> events;
};

TEST(TranscribeActionStop, ShowsTheEndAtOnceAndHandsTheRestToTheStopTask) {
  const std::vector<StopCase> cases = {
      {"live overlay with a running stream", OverlayStyle::Live, true, false,
       {"cancel_hotkey:unregister", "tray:transcribing", "unmute", "stop_task:transcribe"},
       {"dictation-state false", R"(stream-phase-event {"phase":"working","kind":"transcribing"})"}},
      {"live overlay before the stream opened", OverlayStyle::Live, false, true,
       {"cancel_hotkey:unregister", "tray:transcribing", "overlay:transcribing", "unmute", "stop_task:transcribe"},
       {"dictation-state false"}},
      {"minimal overlay with a running stream", OverlayStyle::Minimal, true, false,
       {"cancel_hotkey:unregister", "tray:transcribing", "overlay:transcribing", "unmute", "stop_task:transcribe"},
       {"dictation-state false"}},
      {"no overlay", OverlayStyle::None, true, false,
       {"cancel_hotkey:unregister", "tray:transcribing", "unmute", "stop_task:transcribe"},
       {"dictation-state false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictationApp t;
    t.settings([&](settings::AppSettings& s) {
      s.overlay_style = c.overlay;
      s.audio_feedback = false;
    });
    t.transcription->began = c.stream_began;
    t.recording->generation = 7;
    TranscribeAction(t.services, c.post_process).stop(*t.app, "transcribe", "hk");
    EXPECT_EQ(t.journal->lines(), c.calls);
    EXPECT_EQ(emitted_lines(*t.events), c.events);
    const auto spawned = t.stop_task->spawned();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].binding_id, "transcribe");
    EXPECT_EQ(spawned[0].stop_generation, 7u);
    EXPECT_EQ(spawned[0].post_process, c.post_process);
    EXPECT_EQ(spawned[0].live_stream_shown, c.overlay == OverlayStyle::Live && c.stream_began);
  }
}

}  // namespace
}  // namespace murmex::dictation
