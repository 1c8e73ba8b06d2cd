// An application handle over the simulated desktop for dictation tests (a
// manual clock, an event recorder, a settings store in a scratch folder, an
// editor in front with a text field, the keyboard and key synthesis) and
// recording doubles of the services the dictation actions reach: each call
// lands as one line in a shared journal, in the order it was made.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/testing/test_files.h"
#include "dictation/services.h"
#include "platform/key_synthesis.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_window_focus.h"
#include "settings/app_settings.h"

namespace murmex::dictation::test_support {

// The calls made, one line each ("tray:recording", "start_recording:transcribe:1").
class Journal {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  // The lines that begin with `prefix`.
  std::vector<std::string> with_prefix(std::string_view prefix) const;
  bool contains(std::string_view line) const;
  // Waits (for calls made on other threads) until `line` was added.
  bool wait_for(std::string_view line) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<std::string> lines_;
};

class FakeRecording final : public RecordingControl {
 public:
  explicit FakeRecording(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  Status ensure_recorder() override;
  Status try_start_recording(std::string_view binding_id, audio::VadMode mode) override;
  bool recording_in_progress() const override { return busy.load(); }
  std::uint64_t current_stop_generation() const override;
  void cancel_recording() override;
  std::optional<std::vector<float>> stop_recording(std::string_view binding_id, std::uint64_t generation,
                                                   const settings::AppSettings& settings) override;
  void apply_mute_while_recording() override;
  void remove_mute() override;

  // What a stop returns (none by default); set before the stop runs.
  std::function<std::optional<std::vector<float>>()> on_stop;
  // The settings the last stop was given.
  std::optional<settings::AppSettings> stop_settings;
  // Runs before each read of the generation with the read's number (from 1),
  // so a test can cancel between two exact reads.
  std::function<void(int read)> before_generation_read;
  mutable std::atomic<int> generation_reads{0};
  std::atomic<bool> busy{false};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> throw_on_cancel{false};
  // While set, starting fails with this text.
  void fail_start(std::optional<std::string> message);

 private:
  std::shared_ptr<Journal> journal_;
  std::mutex mutex_;
  std::optional<std::string> start_failure_;
};

class FakeTranscription final : public TranscriptionControl {
 public:
  explicit FakeTranscription(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void initiate_model_load() override { journal_->add("model_load"); }
  bool start_stream() override;
  void cancel_stream_worker() override;
  bool set_chat_stream_mode(bool on) override;
  Result<std::optional<std::string>> finalize_live_stream() override;
  Result<transcription::EngineText> transcribe(std::vector<float> samples,
                                               const settings::AppSettings& settings) override;
  transcription::LiveTypingFinish finish_live_typing(std::string_view transcript,
                                                     const settings::AppSettings& settings) override;
  bool stream_began() const override { return began.load(); }
  void maybe_unload_immediately(std::string_view reason, const settings::AppSettings& settings) override;
  void maybe_unload_immediately(std::string_view reason) override;
  std::optional<std::string> current_model_id() const override;
  std::string resolve_language_for_model(std::string_view selected, const models::ModelInfo& model) const override;

  std::atomic<bool> began{false};
  std::atomic<bool> chat_stream_mode{false};
  std::optional<std::string> current_model;
  // Answers of the dictation's end; set before the stop task runs. Defaults:
  // no live text, an empty batch transcript, a finished live typing.
  std::function<Result<std::optional<std::string>>()> on_finalize;
  std::function<Result<std::string>(const std::vector<float>&)> on_transcribe;
  std::function<transcription::LiveTypingFinish()> on_finish_live_typing;
  // Whether the batch transcript counts as made with the custom words in the engine's prompt.
  bool custom_words_in_prompt = false;
  // The settings the last batch transcription was given.
  std::optional<settings::AppSettings> transcribe_settings;

 private:
  std::shared_ptr<Journal> journal_;
};

class FakeShell final : public DictationShell {
 public:
  explicit FakeShell(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void update_tray_icon(TrayIconState state) override;
  void show_recording_overlay(std::string_view state) override;
  void hide_recording_overlay() override { journal_->add("overlay:hide"); }
  std::uint64_t overlay_generation() const override { return generation.load(); }
  void show_main_window() override { journal_->add("main_window"); }
  void offer_deep_link(std::string_view argument) override;
  // Queues the job for run_main_thread_jobs(), or fails with `post_failure`.
  Status run_on_main_thread(std::function<void()> job) override;
  void fail_posts(std::optional<std::string> message);
  // Runs the posted jobs on the calling thread; how many ran.
  std::size_t run_main_thread_jobs();
  // Lets go of the posted jobs unrun, as an event loop that ended.
  void drop_main_thread_jobs();

  std::atomic<std::uint64_t> generation{0};

 private:
  std::shared_ptr<Journal> journal_;
  std::mutex mutex_;
  std::optional<std::string> post_failure_;
  std::vector<std::function<void()>> posted_;
};

class FakeCancelHotkey final : public CancelHotkey {
 public:
  explicit FakeCancelHotkey(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void register_cancel_shortcut(std::string_view dictation_binding) override {
    journal_->add("cancel_hotkey:register:" + std::string(dictation_binding));
  }
  void unregister_cancel_shortcut() override { journal_->add("cancel_hotkey:unregister"); }

 private:
  std::shared_ptr<Journal> journal_;
};

class FakeStopTask final : public StopTaskLauncher {
 public:
  explicit FakeStopTask(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void spawn(StopTaskInputs inputs) override;
  std::vector<StopTaskInputs> spawned() const;

 private:
  std::shared_ptr<Journal> journal_;
  mutable std::mutex mutex_;
  std::vector<StopTaskInputs> spawned_;
};

inline constexpr platform::WindowHandle kEditorWindow = 31;
inline constexpr platform::WindowHandle kEditorControl = 32;

// The program's key synthesis as the application in front sees it: every key
// reaches the simulated keyboard, whose focused text field answers Ctrl+C by
// copying its selection. A slow application answers the copy only `delay`
// later on the manual clock (the field's selection as it is then).
class SlowToCopy final : public platform::KeySynthesizer {
 public:
  SlowToCopy(std::shared_ptr<ManualClock> clock, std::shared_ptr<platform::sim::SimKeyboard> keyboard,
             std::shared_ptr<platform::sim::SimTextField> field, std::shared_ptr<platform::sim::SimClipboard> clipboard)
      : clock_(std::move(clock)), keyboard_(std::move(keyboard)), field_(std::move(field)),
        clipboard_(std::move(clipboard)) {}
  Status type_text(std::string_view utf8) override { return keyboard_->type_text(utf8); }
  Status press(std::uint16_t virtual_key) override;
  Status release(std::uint16_t virtual_key) override;
  Status click(std::uint16_t virtual_key) override;
  Status with_modifiers_cleared(const std::function<Status()>& keys) override {
    return keyboard_->with_modifiers_cleared(keys);
  }

  // Zero: the copy lands at once.
  void copy_after(Clock::Duration delay);

 private:
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<platform::sim::SimKeyboard> keyboard_;
  std::shared_ptr<platform::sim::SimTextField> field_;
  std::shared_ptr<platform::sim::SimClipboard> clipboard_;
  std::mutex mutex_;
  Clock::Duration delay_{};
  bool control_ = false;
};

struct DictationApp {
  explicit DictationApp(std::string_view scratch_prefix = "murmex-dictation");
  ~DictationApp();

  void settings(const std::function<void(settings::AppSettings&)>& change) const;
  // Registers a model under its id for the lookup.
  void add_model(models::ModelInfo model);

  murmex::test_support::ScratchDir scratch;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<platform::sim::RecordingEventSink> events = std::make_shared<platform::sim::RecordingEventSink>();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimClipboard> clipboard = std::make_shared<platform::sim::SimClipboard>();
  std::shared_ptr<platform::sim::SimWindowFocus> focus = std::make_shared<platform::sim::SimWindowFocus>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<delivery::DeliveryState> delivery_state;

  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<FakeRecording> recording = std::make_shared<FakeRecording>(journal);
  std::shared_ptr<FakeTranscription> transcription = std::make_shared<FakeTranscription>(journal);
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>(journal);
  std::shared_ptr<FakeCancelHotkey> cancel_hotkey = std::make_shared<FakeCancelHotkey>(journal);
  std::shared_ptr<FakeStopTask> stop_task = std::make_shared<FakeStopTask>(journal);
  std::shared_ptr<DictationServices> services;

  // The user's keyboard (the physical key state the program reads) and the
  // program's key synthesis into the editor in front, whose text field holds
  // the user's text; keys the program sends reach the key state too.
  std::shared_ptr<platform::sim::SimInput> input = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<platform::sim::SimKeyboard> keyboard = std::make_shared<platform::sim::SimKeyboard>(clock, clipboard);
  std::shared_ptr<platform::sim::SimTextField> field = std::make_shared<platform::sim::SimTextField>();
  std::shared_ptr<SlowToCopy> keys = std::make_shared<SlowToCopy>(clock, keyboard, field, clipboard);

 private:
  std::shared_ptr<std::map<std::string, models::ModelInfo, std::less<>>> models_ =
      std::make_shared<std::map<std::string, models::ModelInfo, std::less<>>>();
};

}  // namespace murmex::dictation::test_support
