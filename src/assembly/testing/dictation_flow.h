// The program's own assembly over the simulated desktop, for the end-to-end
// tests and the release-to-paste benchmark. What this adds is only the
// desktop and the fixtures: the settings store in a scratch folder, a
// simulated 16 kHz microphone (recorded through the Silero voice-activity
// model), the stand-in speech library or an ONNX fixture engine, a phrase
// library of two phrases, and a simulated text field that the keyboard types
// into. The shell (tray, overlay, main thread) is a recording double: it keeps
// a journal and runs posted work on a thread of its own that plays the main
// thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "assembly/assembly.h"
#include "audio/recording_manager.h"
#include "common/change_notice.h"
#include "common/clock.h"
#include "common/runtime.h"
#include "common/testing/change_waiter.h"
#include "common/testing/instant_clock.h"
#include "common/testing/test_files.h"
#include "common/thread.h"
#include "delivery/delivery_hooks.h"
#include "dictation/coordinator.h"
#include "dictation/selection_actions.h"
#include "dictation/services.h"
#include "dictation/stop_task.h"
#include "history/history_store.h"
#include "history/usage_counter.h"
#include "history/usage_queries.h"
#include "models/model_manager.h"
#include "phrases/phrase_manager.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_resources.h"
#include "platform/sim/sim_window_focus.h"
#include "platform/sim/sim_windows.h"
#include "platform/testing/gguf_writer.h"
#include "settings/app_settings.h"
#include "shortcuts/shortcut_module.h"
#include "transcription/transcription_manager.h"

namespace murmex::engines::native {
class TranscribeLibrary;
}

namespace murmex::assembly::testing {

using murmex::test_support::InstantClock;

// Posted work runs here, one item at a time, as on the shell's main thread.
class MainThread {
 public:
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // False once the thread is stopping.
  bool post(std::function<void()> work);
  // Waits until everything posted so far has run.
  bool drain(Clock::Duration limit = std::chrono::seconds(30));
  // Work items that have run.
  std::uint64_t completed() const;
  // Everything posted has run, and the thread is not held.
  bool idle() const;
  // Told after each work item has run.
  ChangeNotice& changes() { return changes_; }
  // Keeps the thread busy with a job of its own until release(), so work
  // posted meanwhile waits, as behind a busy event loop.
  void hold();
  void release();

 private:
  void run();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::uint64_t posted_ = 0;
  std::uint64_t completed_ = 0;
  bool stopping_ = false;
  bool held_ = false;
  ChangeNotice changes_;
  Thread thread_;
};

// The shell as the dictation sees it: every call is one journal line
// ("tray:recording", "overlay:transcribing", "overlay:hide").
class ShellJournal final : public dictation::DictationShell {
 public:
  explicit ShellJournal(std::shared_ptr<MainThread> main_thread) : main_thread_(std::move(main_thread)) {}
  void update_tray_icon(dictation::TrayIconState state) override;
  void show_recording_overlay(std::string_view state) override;
  void hide_recording_overlay() override { add("overlay:hide"); }
  std::uint64_t overlay_generation() const override { return generation_.load(); }
  void show_main_window() override { add("main_window"); }
  void offer_deep_link(std::string_view argument) override { add("deep_link:" + std::string(argument)); }
  Status run_on_main_thread(std::function<void()> job) override;

  void add(std::string line);
  std::vector<std::string> lines() const;
  // The last tray state set ("idle" before any).
  std::string tray() const;
  void clear();
  // Told after each line.
  ChangeNotice& changes() { return changes_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::string tray_ = "idle";
  std::atomic<std::uint64_t> generation_{0};
  std::shared_ptr<MainThread> main_thread_;
  ChangeNotice changes_;
};

// The shell's side of the review and clean-up hotkeys: each hint is a journal
// line ("hint:reviewNoIssues"); the card has no handle of its own, and the
// pointer rests at the top left of the screen.
class SelectionJournal final : public dictation::SelectionShell {
 public:
  explicit SelectionJournal(std::shared_ptr<ShellJournal> journal) : journal_(std::move(journal)) {}
  void show_overlay_hint(std::string_view key, std::optional<std::uint64_t>, std::uint64_t, std::uint64_t) override {
    journal_->add("hint:" + std::string(key));
  }
  Status set_review_card_size(double, double) override { return {}; }
  std::optional<platform::WindowHandle> review_card_handle() const override { return std::nullopt; }
  std::optional<std::pair<double, double>> pointer_position() const override { return std::pair{0.0, 0.0}; }

 private:
  std::shared_ptr<ShellJournal> journal_;
};

// Passes every call on to the transcription service it wraps; a subclass
// steps in where it watches or holds a call.
class TranscriptionRelay : public dictation::TranscriptionControl {
 public:
  explicit TranscriptionRelay(std::shared_ptr<dictation::TranscriptionControl> inner) : inner_(std::move(inner)) {}

  void initiate_model_load() override { inner_->initiate_model_load(); }
  bool start_stream() override { return inner_->start_stream(); }
  void cancel_stream_worker() override { inner_->cancel_stream_worker(); }
  bool set_chat_stream_mode(bool on) override { return inner_->set_chat_stream_mode(on); }
  Result<std::optional<std::string>> finalize_live_stream() override { return inner_->finalize_live_stream(); }
  Result<transcription::EngineText> transcribe(std::vector<float> samples,
                                               const settings::AppSettings& settings) override {
    return inner_->transcribe(std::move(samples), settings);
  }
  transcription::LiveTypingFinish finish_live_typing(std::string_view transcript,
                                                     const settings::AppSettings& settings) override {
    return inner_->finish_live_typing(transcript, settings);
  }
  bool stream_began() const override { return inner_->stream_began(); }
  void maybe_unload_immediately(std::string_view reason, const settings::AppSettings& settings) override {
    inner_->maybe_unload_immediately(reason, settings);
  }
  void maybe_unload_immediately(std::string_view reason) override { inner_->maybe_unload_immediately(reason); }
  std::optional<std::string> current_model_id() const override { return inner_->current_model_id(); }
  std::string resolve_language_for_model(std::string_view selected, const models::ModelInfo& model) const override {
    return inner_->resolve_language_for_model(selected, model);
  }

 protected:
  std::shared_ptr<dictation::TranscriptionControl> inner_;
};

// The transcription service with a gate before batch transcription, so a
// test can act while a dictation is being transcribed.
class TranscriptionGate final : public TranscriptionRelay {
 public:
  using TranscriptionRelay::TranscriptionRelay;

  // The next transcriptions wait at the gate until release().
  void hold();
  // Waits until a transcription waits at the gate.
  bool wait_held(Clock::Duration limit = std::chrono::seconds(30));
  void release();

  Result<transcription::EngineText> transcribe(std::vector<float> samples,
                                               const settings::AppSettings& settings) override;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int waiting_ = 0;
};

enum class FlowEngine { Standin, OnnxCanary };

struct FlowOptions {
  FlowEngine engine = FlowEngine::Standin;
  // What the stand-in model answers, whatever it hears.
  std::string standin_text = "Patient stable, follow up";
  std::string scratch_prefix = "murmex-flow";
  // Hold-to-talk; otherwise a press starts and the next press stops.
  bool push_to_talk = true;
  // The settings the program starts with (live typing into the field, a
  // press starts and the next stops) instead of the flow's own (hold-to-talk,
  // the finished text pasted with Ctrl+V); only the speech model is chosen.
  bool default_settings = false;
  // Set: the stand-in model streams, and these are the texts its live stream
  // has committed after each block of audio it is fed (the last one stays);
  // its final text is `stream_final`, or `standin_text` without it.
  std::vector<std::string> stream_committed;
  std::optional<std::string> stream_final;
  // Adds to the stand-in model's script (a failing call, say).
  std::function<void(murmex::test_support::GgufWriter&)> standin_script;
  // The user's own changes on top of the settings above, made before the
  // first dictation (push to talk among them).
  std::function<void(settings::AppSettings&)> user_settings;
  // The program runs on the system's clock instead of the flow's instant one:
  // every wait of a dictation (the paste's pauses, the clipboard's restore)
  // takes its real time, as on a desktop, for measuring what a user waits.
  // Moving `clock` then moves nothing the program sees.
  bool real_time = false;
  // Runs on the application just before the program is assembled on it.
  std::function<void(const AppHandle&)> before_start;
  // Changes the flow's parts before the program is assembled from them (a
  // benchmark's stop task that times its steps, a desktop of its own).
  std::function<void(DictationParts&)> parts;
  // The program may refuse to start: its error is kept in start_error
  // instead of failing the test.
  bool may_fail_to_start = false;
};

// The phrases with fields every flow's library holds: spoken "follow up"
// (key "fu") and "twice daily" (key "bid").
inline constexpr const char* kFollowUpExpansion = "Follow up in [weeks] weeks, check ***.";
inline constexpr const char* kTwiceDailyExpansion = "twice daily for [days] days";

class DictationFlow {
 public:
  explicit DictationFlow(FlowOptions options = {});
  ~DictationFlow();
  DictationFlow(const DictationFlow&) = delete;
  DictationFlow& operator=(const DictationFlow&) = delete;

  void settings(const std::function<void(settings::AppSettings&)>& change) const;
  settings::AppSettings stored_settings() const;

  // The user's keys, through the keyboard hook: the dictation hotkey
  // (ctrl+space) pressed and let go, and the cancel key (Escape).
  void press_hotkey();
  // A row of the program's action table pressed and let go under `binding`,
  // as its key's handler runs it (the field hotkeys, say).
  void run_action(std::string_view row, std::string_view binding);
  void release_hotkey();
  // Its two halves, for a user who lets go of Ctrl a while after Space.
  void release_hotkey_key();
  void release_hotkey_modifier();
  void press_cancel();
  // A dictation's start and stop as the mode wants them: hold and let go, or
  // press twice. Starting waits until the recording runs.
  bool start_dictation();
  void stop_dictation();

  // `text` as the build spoke it at 16 kHz mono (cached per text); with
  // silence before and after so the voice-activity model sees the onset. The
  // texts are the set "dictation_flow" of src/assembly/CMakeLists.txt.
  std::vector<float> speech(const std::string& text);
  // Plays `samples` into the microphone and waits until the recorder has
  // taken them; the clock moves on by their duration.
  bool speak(const std::vector<float>& samples);
  // As speak(), but one capture callback at a time at the pace the speech is
  // spoken (real time), as a microphone delivers it: the voice-activity model
  // meets the audio as it comes, instead of a queue of it at the stop.
  bool speak_at_pace(const std::vector<float>& samples);

  // Waits until `pred` holds, checking it again whenever something the flow
  // watches changes: the coordinator's stage, the recorder, the transcription
  // manager, the field, the clipboard, the shell's journal, the main thread's
  // work and the program's events. Real time bounds the wait only as a guard
  // against a hung test.
  bool wait_until(const std::function<bool()>& pred, Clock::Duration limit = std::chrono::seconds(30)) const;
  // Waits until the coordinator has handled everything sent so far, and returns its stage.
  std::optional<dictation::CoordinatorStage> settled_stage();
  // Waits until the coordinator is idle and the main thread has run what it was given.
  bool wait_for_rest(Clock::Duration limit = std::chrono::seconds(60));

  std::vector<history::HistoryEntry> history_rows() const;
  std::vector<std::filesystem::path> recordings() const;
  // Today's usage totals and the insert counts of each phrase.
  history::UsageSummary usage_summary();
  std::vector<history::PhraseUsage> phrase_usage();
  // The library id of the phrase with `key`; -1 when there is none.
  std::int64_t phrase_id(std::string_view key) const;

  const std::string& model_id() const { return model_id_; }
  // Calls `observer` with the name of every event the program emits from now
  // on (on the emitting thread); null stops it.
  void observe_events(std::function<void(std::string_view event)> observer);

  murmex::test_support::ScratchDir scratch;
  std::shared_ptr<InstantClock> clock = std::make_shared<InstantClock>();
  // The clock the program runs on: `clock`, or the system's with real_time.
  std::shared_ptr<Clock> program_clock;
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::RecordingEventSink> events = std::make_shared<platform::sim::RecordingEventSink>();
  std::shared_ptr<platform::sim::SimAudioHost> audio_host = std::make_shared<platform::sim::SimAudioHost>();
  std::shared_ptr<platform::sim::SimEndpoint> mic;
  std::shared_ptr<platform::sim::SimInput> input = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<platform::sim::SimWindowFocus> windows = std::make_shared<platform::sim::SimWindowFocus>();
  // The program's own windows (none until a test makes one).
  std::shared_ptr<platform::sim::SimWindowHost> window_host = std::make_shared<platform::sim::SimWindowHost>();
  std::shared_ptr<platform::sim::SimClipboard> clipboard = std::make_shared<platform::sim::SimClipboard>();
  std::shared_ptr<platform::sim::SimProcessLauncher> launcher = std::make_shared<platform::sim::SimProcessLauncher>();
  std::shared_ptr<platform::sim::SimKeyboard> keyboard;
  std::shared_ptr<platform::sim::SimTextField> field = std::make_shared<platform::sim::SimTextField>();
  std::shared_ptr<platform::sim::SimResources> resources;
  std::unique_ptr<AppHandle> app;

  std::shared_ptr<models::ModelManager> models;
  std::shared_ptr<engines::native::TranscribeLibrary> library;
  std::shared_ptr<transcription::TranscriptionManager> transcription;
  std::shared_ptr<audio::AudioRecordingManager> recording;
  std::shared_ptr<history::HistoryManager> history;
  std::shared_ptr<history::UsageCounter> usage;
  std::shared_ptr<phrases::PhraseManager> phrases;
  std::shared_ptr<MainThread> main_thread = std::make_shared<MainThread>();
  std::shared_ptr<ShellJournal> shell = std::make_shared<ShellJournal>(main_thread);
  std::shared_ptr<TranscriptionGate> transcription_gate;
  // The program itself; the members around it are its parts, kept at hand for the tests.
  std::unique_ptr<DictationProgram> program;
  // Why the program did not start (may_fail_to_start).
  std::string start_error;
  std::shared_ptr<dictation::DictationServices> services;
  // What the program's deliveries report to and plan with.
  std::shared_ptr<const delivery::DeliveryPorts> delivery;
  std::shared_ptr<dictation::TranscriptionCoordinator> coordinator;
  std::shared_ptr<shortcuts::ShortcutModule> module;

 private:
  class ObservedEvents;
  std::shared_ptr<ObservedEvents> observed_events_;
  murmex::test_support::ChangeWaiter changes_;
  bool push_to_talk_;
  std::string model_id_;
  std::vector<std::pair<std::string, std::vector<float>>> spoken_;
};

}  // namespace murmex::assembly::testing
