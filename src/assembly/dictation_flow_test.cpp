// One dictation end to end on the simulated desktop, through the program's
// own components (only the speech engine is a stand-in or a fixture): the
// hotkey through the keyboard hook, the coordinator, the recording manager
// with espeak-ng speech through the Silero model, transcription, clean-up and
// phrase expansion, paste into the focused field, the history row and the
// usage count; and the same dictation cancelled at each stage.
#include "assembly/testing/dictation_flow.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>

#include <gtest/gtest.h>

#include "commands/mic_test_commands.h"
#include "commands/settings_commands.h"
#include "audio/feedback_sounds.h"
#include "audio/wav_writer.h"
#include "commands/command_table.h"
#include "commands/testing/pages.h"
#include "common/testing/log_capture.h"
#include "delivery/paste_delivery.h"
#include "dictation/actions.h"
#include "dictation/transcribe_action.h"
#include "text/phrase_notice.h"
#include "text/review_commands.h"

namespace murmex::assembly {
namespace {

using dictation::CoordinatorStage;
using testing::DictationFlow;
using testing::FlowEngine;
using testing::FlowOptions;
using Kind = CoordinatorStage::Kind;
namespace vk = platform::sim::vk;

constexpr const char* kSpoken = "Patient stable, follow up.";

// Starts a dictation and speaks; true once the recording has taken the speech.
bool record_speech(DictationFlow& flow) {
  if (!flow.start_dictation()) {
    ADD_FAILURE() << "the recording did not start";
    return false;
  }
  const auto samples = flow.speech(kSpoken);
  if (samples.empty()) return false;
  if (!flow.speak(samples)) {
    ADD_FAILURE() << "the microphone did not deliver the speech";
    return false;
  }
  return true;
}

// The cancel key is live only while a dictation records; outside that the
// user presses it in toggle mode with no other key held.
FlowOptions toggle(FlowEngine engine = FlowEngine::Standin) {
  FlowOptions options;
  options.engine = engine;
  options.push_to_talk = false;
  return options;
}

TEST(DictationFlow, CancelWhileRecordingLeavesNothingAndTheNextDictationRecords) {
  DictationFlow flow(toggle());
  ASSERT_TRUE(record_speech(flow));
  EXPECT_EQ(flow.settled_stage(), CoordinatorStage::recording("transcribe"));
  EXPECT_EQ(flow.shell->tray(), "recording");

  flow.press_cancel();
  ASSERT_TRUE(flow.wait_until([&] { return flow.settled_stage() == CoordinatorStage::idle(); }));
  ASSERT_TRUE(flow.wait_for_rest());
  EXPECT_FALSE(flow.recording->recording_in_progress());
  EXPECT_EQ(flow.shell->tray(), "idle");
  EXPECT_TRUE(flow.recordings().empty());
  EXPECT_TRUE(flow.history_rows().empty());
  EXPECT_EQ(flow.field->text(), "");
  EXPECT_EQ(flow.usage_summary().dictations, 0);

  // A second dictation starts as the first did.
  ASSERT_TRUE(record_speech(flow));
  EXPECT_EQ(flow.settled_stage(), CoordinatorStage::recording("transcribe"));
  flow.press_cancel();
  EXPECT_TRUE(flow.wait_until([&] { return flow.settled_stage() == CoordinatorStage::idle(); }));
}

// Hold-to-talk keeps Ctrl down while it records: the cancel key cancels with
// it held, the application never sees the Escape, and letting go of the
// hotkey afterwards delivers nothing.
TEST(DictationFlow, CancelWhileTheHotkeyIsHeldDeliversNothing) {
  DictationFlow flow;
  ASSERT_TRUE(record_speech(flow));
  ASSERT_TRUE(flow.input->key_down(vk::kLeftControl));
  flow.press_cancel();
  ASSERT_TRUE(flow.wait_until([&] { return flow.settled_stage() == CoordinatorStage::idle(); }));
  flow.release_hotkey();
  ASSERT_TRUE(flow.wait_for_rest());
  EXPECT_FALSE(flow.recording->recording_in_progress());
  EXPECT_EQ(flow.field->text(), "");
  EXPECT_TRUE(flow.recordings().empty());
  EXPECT_TRUE(flow.history_rows().empty());
  EXPECT_EQ(flow.usage_summary().dictations, 0);
  for (const auto& key : flow.input->app_keys()) EXPECT_FALSE(key.virtual_key == vk::kEscape && key.down);

  // The next dictation goes through.
  ASSERT_TRUE(record_speech(flow));
  flow.stop_dictation();
  ASSERT_TRUE(flow.wait_for_rest());
  EXPECT_EQ(flow.history_rows().size(), 1u);
  EXPECT_FALSE(flow.field->text().empty());
}

enum class CancelAt { Never, Recording, Transcription, BeforePaste };

std::string name(CancelAt at) {
  switch (at) {
    case CancelAt::Never: return "never";
    case CancelAt::Recording: return "recording";
    case CancelAt::Transcription: return "transcription";
    case CancelAt::BeforePaste: return "before paste";
  }
  return "?";
}

struct EngineCase {
  FlowEngine engine;
  // What the field holds after one dictation: the engine's text with the
  // spoken phrase expanded (it takes the place of the trigger's sentence
  // mark), and the phrase's key and the transcript's words.
  std::string field;
  std::string phrase_key;
  std::int64_t words;
};

const EngineCase kEngines[] = {
    {FlowEngine::Standin, "Patient stable, Follow up in [weeks] weeks, check ***.", "fu", 4},
    {FlowEngine::OnnxCanary, "Take two tablets, twice daily for [days] days", "bid", 5},
};

// Stops the dictation that records and waits until it is delivered.
void finish_dictation(DictationFlow& flow) {
  flow.stop_dictation();
  ASSERT_TRUE(flow.wait_for_rest());
}

void expect_delivered(DictationFlow& flow, const EngineCase& engine, std::size_t dictations) {
  // Pasted at the caret, which stays after the text; the clipboard holds
  // again what it held before (nothing).
  EXPECT_EQ(flow.field->text(), engine.field);
  const std::size_t end = flow.field->text16().size();
  EXPECT_EQ(flow.field->anchor(), end);
  EXPECT_EQ(flow.field->caret(), end);
  EXPECT_EQ(flow.clipboard->peek(), std::nullopt);
  // The overlay, kept up a while for the hint of a phrase with fields, is
  // hidden after the paste. (The flow's clock moves whenever anything
  // sleeps, so the hint's exact time is not observable here.)
  flow.clock->advance(std::chrono::milliseconds(4100));
  const auto lines = flow.shell->lines();
  const auto post = std::find(lines.rbegin(), lines.rend(), "main_thread:post");
  EXPECT_NE(std::find(lines.rbegin(), post, "overlay:hide"), post);
  EXPECT_EQ(flow.settled_stage(), CoordinatorStage::idle());
  EXPECT_EQ(flow.shell->tray(), "idle");
  // The newest row names a recording that exists.
  const auto rows = flow.history_rows();
  ASSERT_EQ(rows.size(), dictations);
  EXPECT_FALSE(rows.front().transcription_text.empty());
  EXPECT_FALSE(rows.front().post_process_requested);
  EXPECT_TRUE(std::filesystem::is_regular_file(flow.history->recordings_dir() / rows.front().file_name))
      << rows.front().file_name;
  const auto usage = flow.usage_summary();
  EXPECT_EQ(usage.dictations, 1);
  EXPECT_EQ(usage.words_dictated, engine.words);
  EXPECT_EQ(usage.phrases_inserted, 1);
  const auto phrases = flow.phrase_usage();
  ASSERT_EQ(phrases.size(), 1u);
  EXPECT_EQ(phrases[0].phrase_id, flow.phrase_id(engine.phrase_key));
  EXPECT_EQ(phrases[0].inserted_count, 1);
}

TEST(DictationFlow, DeliversTheExpandedPhraseOrNothingWhenCancelledAtEachStage) {
  for (const auto& engine : kEngines) {
    for (CancelAt at : {CancelAt::Never, CancelAt::Recording, CancelAt::Transcription, CancelAt::BeforePaste}) {
      SCOPED_TRACE(name(at));
      SCOPED_TRACE(static_cast<int>(engine.engine));
      // Hold-to-talk for the plain dictation; the cancel key is pressed with
      // no other key held, so the cancelled ones run in toggle mode.
      FlowOptions options = toggle(engine.engine);
      options.push_to_talk = at == CancelAt::Never;
      DictationFlow flow(options);
      ASSERT_TRUE(record_speech(flow));
      std::size_t recordings_left = 0;
      std::size_t rows_left = 0;
      switch (at) {
        case CancelAt::Never:
          finish_dictation(flow);
          expect_delivered(flow, engine, 1);
          continue;
        case CancelAt::Recording:
          flow.press_cancel();
          break;
        case CancelAt::Transcription:
          // Cancelled from the tray or a page while the engine runs: the
          // transcription finishes, but nothing is stored or delivered.
          flow.transcription_gate->hold();
          flow.stop_dictation();
          ASSERT_TRUE(flow.transcription_gate->wait_held());
          dictation::cancel_current_operation(*flow.services);
          flow.transcription_gate->release();
          recordings_left = 1;
          break;
        case CancelAt::BeforePaste:
          // The paste request waits behind a busy main thread; the row is
          // already stored, but the paste finds the dictation cancelled.
          flow.main_thread->hold();
          flow.stop_dictation();
          ASSERT_TRUE(flow.wait_until([&] {
            const auto lines = flow.shell->lines();
            return std::find(lines.begin(), lines.end(), "main_thread:post") != lines.end();
          }));
          dictation::cancel_current_operation(*flow.services);
          flow.main_thread->release();
          recordings_left = 1;
          rows_left = 1;
          break;
      }
      ASSERT_TRUE(flow.wait_for_rest());
      EXPECT_EQ(flow.settled_stage(), CoordinatorStage::idle());
      EXPECT_EQ(flow.shell->tray(), "idle");
      EXPECT_EQ(flow.field->text(), "");
      EXPECT_EQ(flow.recordings().size(), recordings_left);
      EXPECT_EQ(flow.history_rows().size(), rows_left);
      EXPECT_EQ(flow.usage_summary().dictations, 0);
      EXPECT_TRUE(flow.phrase_usage().empty());

      // The next dictation goes through.
      ASSERT_TRUE(record_speech(flow));
      finish_dictation(flow);
      expect_delivered(flow, engine, rows_left + 1);
    }
  }
}

// The settings record is decoded when it changed, not at every read: a whole
// dictation, from the press through the paste and the history row, reads it
// many times and decodes it (and unprotects its stored keys) at most once.
TEST(DictationFlow, ADictationDecodesTheSettingsAtMostOnce) {
  DictationFlow flow(toggle());
  flow.settings([](settings::AppSettings& s) {
    s.post_process_api_keys["openai"] = "sk-test-one";
    s.post_process_api_keys["anthropic"] = "sk-test-two";
  });
  // A decode unprotects each stored key once.
  std::size_t keys = 0;
  for (const auto& [provider, key] : flow.stored_settings().post_process_api_keys) keys += !key.empty();
  ASSERT_EQ(keys, 2u);
  const std::size_t before = flow.desktop->unprotect_calls();
  ASSERT_TRUE(record_speech(flow));
  flow.stop_dictation();
  ASSERT_TRUE(flow.wait_for_rest());
  ASSERT_EQ(flow.history_rows().size(), 1u);
  EXPECT_LE(flow.desktop->unprotect_calls() - before, keys);
  // A write is read back decoded anew.
  flow.settings([](settings::AppSettings& s) { s.post_process_api_keys["openai"] = "sk-test-three"; });
  EXPECT_EQ(flow.stored_settings().post_process_api_keys.at("openai"), "sk-test-three");
}

// A dictation whose paste waits behind a busy main thread is still being
// processed: a press meanwhile starts nothing, and the dictation after it
// keeps its overlay and tray when the earlier paste's time is up.
// A microphone unplugged while the user speaks: the overlay says so at once,
// and what it heard before is still delivered when the user lets go.
TEST(DictationFlow, AMicrophoneLostWhileRecordingShowsItsCardAndKeepsWhatWasHeard) {
  const EngineCase& engine = kEngines[0];
  DictationFlow flow(toggle(engine.engine));
  ASSERT_TRUE(record_speech(flow));
  flow.mic->unplug();
  ASSERT_TRUE(flow.wait_until([&] { return !flow.events->named("overlay-error").empty(); }));
  const auto cards = flow.events->named("overlay-error");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].payload_json, R"({"kind":"no_input_device"})");
  EXPECT_EQ(cards[0].target.window_label, std::optional<std::string>("recording_overlay"));
  const auto lines = flow.shell->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "overlay:error"), lines.end());
  EXPECT_EQ(flow.settled_stage(), CoordinatorStage::recording("transcribe"));

  finish_dictation(flow);
  EXPECT_EQ(flow.field->text(), engine.field);
  const auto rows = flow.history_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().transcription_text.empty(), false);
  EXPECT_TRUE(std::filesystem::is_regular_file(flow.history->recordings_dir() / rows.front().file_name));
}

TEST(DictationFlow, TheNextDictationWaitsForThePasteAndKeepsItsOverlayAndTray) {
  DictationFlow flow(toggle());
  ASSERT_TRUE(record_speech(flow));
  flow.main_thread->hold();
  flow.stop_dictation();
  ASSERT_TRUE(flow.wait_until([&] {
    const auto lines = flow.shell->lines();
    return std::find(lines.begin(), lines.end(), "main_thread:post") != lines.end();
  }));

  log::ScopedCapture logs;
  flow.press_hotkey();
  flow.release_hotkey();
  ASSERT_TRUE(flow.wait_until([&] {
    return logs->count("Ignoring press for 'transcribe': pipeline busy") > 0 ||
           flow.settled_stage() != CoordinatorStage::processing();
  }));
  EXPECT_EQ(flow.settled_stage(), CoordinatorStage::processing());
  EXPECT_FALSE(flow.recording->recording_in_progress());

  flow.main_thread->release();
  ASSERT_TRUE(flow.wait_for_rest());
  EXPECT_EQ(flow.field->text(), kEngines[0].field);
  EXPECT_EQ(flow.shell->tray(), "idle");

  // The paste inserted a phrase with fields, whose notice would hold the
  // overlay a while; the next dictation's overlay is not hidden after it.
  ASSERT_TRUE(flow.start_dictation());
  flow.clock->advance(std::chrono::milliseconds(4100));
  const auto lines = flow.shell->lines();
  const auto shown = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
    return line == "overlay:recording" || line == "overlay:streaming";
  });
  ASSERT_NE(shown, lines.rend());
  EXPECT_EQ(std::find(lines.rbegin(), shown, "overlay:hide"), shown);
  EXPECT_EQ(flow.shell->tray(), "recording");
  finish_dictation(flow);
}

// The overlay style page command switches the phrase notice of the
// program's deliveries: none announces no inserted phrase, any other style does.
TEST(DictationFlow, TheOverlayStyleNoneSilencesThePhraseNotice) {
  DictationFlow flow;
  commands::test_support::Pages pages{*flow.app};
  for (const auto& [style, notices] : {std::pair{"none", 0u}, std::pair{"minimal", 1u}}) {
    SCOPED_TRACE(style);
    ASSERT_EQ(pages.call("change_overlay_style_setting", fmt::format(R"({{"style":"{}"}})", style)),
              commands::test_support::ok("null"));
    flow.events->clear();
    const std::size_t before = flow.field->text().size();
    ASSERT_TRUE(record_speech(flow));
    finish_dictation(flow);
    // The phrase went in either way.
    EXPECT_NE(flow.field->text().find(testing::kFollowUpExpansion, before), std::string::npos) << flow.field->text();
    EXPECT_EQ(flow.events->count(text::kPhraseInsertedEvent), notices);
  }
}

// The field session a dictation's phrase starts is the one the field hotkeys
// of the same program move through: both work in the delivery state the
// program made, which the typed-expansion switch of the pages also reaches.
TEST(DictationFlow, TheFieldHotkeysMoveThroughTheFieldsADictationInserted) {
  FlowOptions options;
  options.user_settings = [](settings::AppSettings& s) { s.field_auto_jump = false; };
  DictationFlow flow(options);
  commands::test_support::Pages pages{*flow.app};
  // Sessions are kept only while the monitor sees the user's keys and clicks.
  ASSERT_EQ(pages.call("change_typed_expander_setting", R"({"enabled":true})"), commands::test_support::ok("null"));
  ASSERT_TRUE(record_speech(flow));
  finish_dictation(flow);
  const std::string text = flow.field->text();
  ASSERT_NE(text.find(testing::kFollowUpExpansion), std::string::npos) << text;

  const auto selected = [&] {
    const auto from = std::min(flow.field->anchor(), flow.field->caret());
    const auto to = std::max(flow.field->anchor(), flow.field->caret());
    return flow.field->text().substr(from, to - from);  // ASCII here
  };
  const auto press = [&](const char* row) { flow.run_action(row, "ctrl+shift+]"); };
  // From the caret after the text the next field wraps to the first one.
  press("next_field");
  ASSERT_TRUE(flow.wait_until([&] { return selected() == "[weeks]"; })) << selected();
  press("next_field");
  ASSERT_TRUE(flow.wait_until([&] { return selected() == "***"; })) << selected();
  press("clear_fields");
  ASSERT_TRUE(flow.wait_until([&] { return flow.field->text().find('[') == std::string::npos; })) << flow.field->text();
  EXPECT_EQ(flow.field->text().find("***"), std::string::npos) << flow.field->text();
  ASSERT_EQ(pages.call("change_typed_expander_setting", R"({"enabled":false})"), commands::test_support::ok("null"));
}

}  // namespace
}  // namespace murmex::assembly

namespace murmex::assembly {
namespace {

// The program as it starts for a new user: live typing on, a press starts and
// the next stops, the finished text put in directly. The recorder feeds the
// live stream, whose committed words are typed into the field while the user
// still speaks; at the stop the rest of the final text follows, its phrase
// expanded, and the dictation is kept and counted like any other.
TEST(DictationFlowLive, TheDefaultSettingsTypeTheSpeechIntoTheFieldWhileItIsSpoken) {
  FlowOptions options;
  options.default_settings = true;
  options.stream_committed = {"", "", "", "Patient", "Patient", "Patient stable,"};
  DictationFlow flow(options);
  ASSERT_EQ(flow.stored_settings().live_typing, settings::LiveTypingMode::Smooth);
  ASSERT_FALSE(flow.stored_settings().push_to_talk);
  ASSERT_TRUE(record_speech(flow));

  // Typed while recording: no dictation has ended, nothing went through the clipboard.
  ASSERT_TRUE(flow.wait_until([&] { return flow.field->text().starts_with("Patient"); }))
      << flow.field->text();
  EXPECT_EQ(flow.settled_stage(), CoordinatorStage::recording("transcribe"));
  EXPECT_EQ(flow.field->text().find("Follow"), std::string::npos) << flow.field->text();
  EXPECT_TRUE(flow.history_rows().empty());
  EXPECT_EQ(flow.clipboard->peek(), std::nullopt);

  finish_dictation(flow);
  EXPECT_EQ(flow.field->text(), kEngines[0].field);
  const std::size_t end = flow.field->text16().size();
  EXPECT_EQ(flow.field->caret(), end);
  EXPECT_EQ(flow.clipboard->peek(), std::nullopt);
  EXPECT_EQ(flow.shell->tray(), "idle");
  const auto rows = flow.history_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().transcription_text, options.standin_text);
  const auto usage = flow.usage_summary();
  EXPECT_EQ(usage.dictations, 1);
  EXPECT_EQ(usage.phrases_inserted, 1);
}

// The settings page's compute choices come from the speech library the
// program was started with.
TEST(DictationFlowLive, TheSettingsPageFindsTheSpeechLibrarysDevices) {
  DictationFlow flow;
  auto gpus = flow.app->state().get<commands::GpuDevices>();
  ASSERT_NE(gpus, nullptr);
  const auto devices = gpus->enumerate();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices.front().kind, "cpu");
}

// A stop task the program is given (a benchmark's, timing its steps) is made
// from the services the program wires and finishes every dictation with them.
TEST(DictationFlow, AGivenStopTaskFinishesTheDictationOnTheProgramsServices) {
  std::vector<std::filesystem::path> written;
  std::shared_ptr<history::HistoryManager> given_history;
  FlowOptions options;
  options.parts = [&](DictationParts& parts) {
    parts.stop_task = [&](dictation::StopTaskServices services) {
      given_history = services.history;
      services.save_wav = [&written](const std::filesystem::path& path, std::span<const float> samples) {
        written.push_back(path);
        return audio::save_wav_file(path, samples);
      };
      return dictation::make_stop_task_launcher(std::move(services));
    };
  };
  DictationFlow flow(options);
  EXPECT_EQ(given_history, flow.history);
  ASSERT_TRUE(record_speech(flow));
  flow.stop_dictation();
  ASSERT_TRUE(flow.wait_for_rest());
  const auto rows = flow.history_rows();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].filename(), rows[0].file_name);
  EXPECT_FALSE(flow.field->text().empty());
}

// The one runtime is sized from what the assembled parts ask for, each as it
// declares it, and a part that asks for more (the desktop's, here) gets more:
// work the sum leaves out would wait for a thread.
TEST(DictationFlowLive, TheRuntimeIsTheSumOfWhatItsPartsAskFor) {
  class QuietTray final : public commands::TrayControl {
   public:
    void set_tray_visibility(bool) override {}
    void rebuild_tray_menu(std::string_view) override {}
  };
  const RuntimeNeeds program = AppHandle::kRuntimeNeeds + models::ModelManager::kRuntimeNeeds +
                               transcription::TranscriptionManager::kRuntimeNeeds + audio::kFeedbackSoundRuntimeNeeds +
                               delivery::kPasteRuntimeNeeds + dictation::kStopTaskRuntimeNeeds +
                               dictation::kActionRuntimeNeeds + dictation::kMicrophoneLossRuntimeNeeds +
                               dictation::kSelectionRuntimeNeeds + shortcuts::ShortcutModule::kRuntimeNeeds +
                               commands::kPageCommandRuntimeNeeds;
  struct Case {
    const char* name;
    std::optional<RuntimeNeeds> desktop;
    RuntimeNeeds expected;
  };
  const Case cases[] = {
      {"no desktop", std::nullopt, program},
      {"a desktop asking for two workers and five blocking threads", RuntimeNeeds{2, 5}, program + RuntimeNeeds{2, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowOptions options;
    options.parts = [&](DictationParts& parts) {
      if (!c.desktop) return;
      DesktopStart desktop;
      desktop.runtime_needs = *c.desktop;
      desktop.create_tray = [](const DictationProgram& started) {
        started.app().state().manage<commands::TrayControl>(std::make_shared<QuietTray>());
        return Status{};
      };
      parts.desktop = desktop;
    };
    RuntimeNeeds before;
    options.before_start = [&](const AppHandle& app) { before = app.runtime().size(); };
    DictationFlow flow(options);
    ASSERT_NE(flow.program, nullptr);
    EXPECT_NE(before, c.expected) << "the flow's handle began with the program's size already";
    const RuntimeNeeds made = flow.app->runtime().size();
    EXPECT_EQ(made.workers, c.expected.workers);
    EXPECT_EQ(made.blocking, c.expected.blocking);
  }
}

// A dictation with nowhere to show itself would fail only at the first
// press; the program refuses to start instead.
TEST(DictationFlowLive, WithoutAShellTheProgramDoesNotStart) {
  DictationFlow flow;
  DictationParts parts;
  parts.speech.library = flow.library;
  auto started = assemble_dictation(*flow.app, std::move(parts));
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find("shell"), std::string::npos) << started.error();
}

// The first registration of a type stays: a command's service that something
// registered empty before the program's own would fail every call of that
// command. The program refuses to start instead, naming the first such command.
TEST(DictationFlowLive, ACommandsServiceMissingEndsStartUpNamingIt) {
  struct Case {
    const char* name;
    std::function<void(const AppHandle&)> take;
    std::string error;
  };
  const auto text = [](std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
  };
  const Case cases[] = {
      {"pending review", [](const AppHandle& app) { app.state().manage(std::shared_ptr<text::PendingReviewSlot>()); },
       text("reviews", "apply_review_result")},
      {"microphone test", [](const AppHandle& app) { app.state().manage(std::shared_ptr<commands::MicTestState>()); },
       text("micTest", "start_microphone_test")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FlowOptions options;
    options.before_start = c.take;
    options.may_fail_to_start = true;
    DictationFlow flow(options);
    EXPECT_EQ(flow.program, nullptr);
    EXPECT_EQ(flow.start_error, c.error);
  }
}

}  // namespace
}  // namespace murmex::assembly
