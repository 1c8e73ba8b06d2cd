// What the dictation actions reach beyond their own folder: the recording
// manager, the transcription service, the model registry, the shell's tray and
// overlays, the cancel hotkey and the stop task that finishes a dictation.
// Each is a small interface here, so the actions run against doubles in tests
// and the layers above plug in the real services.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "audio/recorder.h"
#include "common/result.h"
#include "models/model_info.h"
#include "settings/app_settings.h"
#include "transcription/engine_text.h"
#include "transcription/live_typing.h"

namespace murmex::audio {
class AudioRecordingManager;
}
namespace murmex::models {
class ModelManager;
}
namespace murmex::shortcuts {
class ShortcutModule;
}
namespace murmex::transcription {
class TranscriptionManager;
}

namespace murmex::delivery {
struct DeliveryState;
}

namespace murmex::dictation {

inline constexpr const char* kActionsLogTarget = "murmex_app_lib::actions";

// The dictation microphone as the actions use it.
class RecordingControl {
 public:
  virtual ~RecordingControl() = default;
  // Creates the recorder and its voice-activity model once.
  virtual Status ensure_recorder() = 0;
  virtual Status try_start_recording(std::string_view binding_id, audio::VadMode mode) = 0;
  // Also true while a stop is finishing.
  virtual bool recording_in_progress() const = 0;
  virtual std::uint64_t current_stop_generation() const = 0;
  // Moves the stop generation on and drops a running recording's samples.
  virtual void cancel_recording() = 0;
  // Ends the recording `binding_id` started, after the extra tail, and returns
  // its samples (a short one padded with silence); nothing when no recording
  // of that binding runs or a cancellation came after `generation` was read.
  // `settings` are the dictation's own (its tail, and whether the stream
  // closes at once or lazily).
  virtual std::optional<std::vector<float>> stop_recording(std::string_view binding_id, std::uint64_t generation,
                                                           const settings::AppSettings& settings) = 0;
  virtual void apply_mute_while_recording() = 0;
  virtual void remove_mute() = 0;
};

std::shared_ptr<RecordingControl> recording_control(std::shared_ptr<audio::AudioRecordingManager> manager);

// The transcription service's part in a dictation.
class TranscriptionControl {
 public:
  virtual ~TranscriptionControl() = default;
  // Starts loading the selected model unless it is loaded or loading; returns at once.
  virtual void initiate_model_load() = 0;
  // True when this call began the live stream; false when one already runs.
  virtual bool start_stream() = 0;
  // Stops the live stream without a result; also ends the chat stream mode.
  virtual void cancel_stream_worker() = 0;
  // Keeps the live stream from typing into the focused field (a chat
  // dictation shows its text in a page instead); returns the previous value.
  virtual bool set_chat_stream_mode(bool on) = 0;
  // The live stream's final text, not yet cleaned; none when no stream ran or
  // it gave no text (transcribe in batch then); an error when finalizing failed.
  virtual Result<std::optional<std::string>> finalize_live_stream() = 0;
  // Batch transcription of 16 kHz mono samples, not yet cleaned, with the
  // dictation's `settings` (language, translation, custom words, unloading).
  virtual Result<transcription::EngineText> transcribe(std::vector<float> samples,
                                                       const settings::AppSettings& settings) = 0;
  // Live typing's end of a dictation: types what of the final text is still
  // missing from the field and waits for the typing to finish.
  virtual transcription::LiveTypingFinish finish_live_typing(std::string_view transcript,
                                                             const settings::AppSettings& settings) = 0;
  // A live stream has opened and not yet ended.
  virtual bool stream_began() const = 0;
  // Unloads the model now when `settings` ask for it straight after each use.
  virtual void maybe_unload_immediately(std::string_view reason, const settings::AppSettings& settings) = 0;
  // The same outside a dictation, with the settings as they are now.
  virtual void maybe_unload_immediately(std::string_view reason) = 0;
  virtual std::optional<std::string> current_model_id() const = 0;
  // The language a transcript of `model` is in when the user selected `selected`.
  virtual std::string resolve_language_for_model(std::string_view selected, const models::ModelInfo& model) const = 0;
};

// The transcription manager's part, with its language resolution.
std::shared_ptr<TranscriptionControl> transcription_control(
    std::shared_ptr<transcription::TranscriptionManager> manager);

// The registered model of an id, when there is one.
using ModelLookup = std::function<std::optional<models::ModelInfo>(std::string_view id)>;
ModelLookup model_lookup(std::shared_ptr<models::ModelManager> manager);

enum class TrayIconState { Idle, Recording, Transcribing };

// The shell's tray, overlays and main window.
class DictationShell {
 public:
  virtual ~DictationShell() = default;
  virtual void update_tray_icon(TrayIconState state) = 0;
  // Shows the recording overlay in `state` ("recording", "streaming",
  // "transcribing", "processing", "error"); moves the overlay generation on. Nothing while
  // the overlay style is none.
  virtual void show_recording_overlay(std::string_view state) = 0;
  virtual void hide_recording_overlay() = 0;
  virtual std::uint64_t overlay_generation() const = 0;
  virtual void show_main_window() = 0;
  // A second launch's only argument, offered to the deep-link handling, which
  // takes it when it is a link of one of the program's schemes.
  virtual void offer_deep_link(std::string_view argument) = 0;
  // Posts `job` to the main thread's event loop and returns at once; an error
  // when it cannot be posted.
  virtual Status run_on_main_thread(std::function<void()> job) = 0;
};

// The cancel hotkey, registered only while a dictation records, for the
// binding whose hotkey started it (whose modifiers may still be held).
class CancelHotkey {
 public:
  virtual ~CancelHotkey() = default;
  virtual void register_cancel_shortcut(std::string_view dictation_binding) = 0;
  virtual void unregister_cancel_shortcut() = 0;
};

// The shortcut module's cancel hotkey; nothing once the module is gone.
std::shared_ptr<CancelHotkey> module_cancel_hotkey(std::weak_ptr<shortcuts::ShortcutModule> module);

// Numbers the dictations as they begin. The overlay and the tray belong to
// the newest one: the end of an older one, however late it comes, leaves
// them to it.
class DictationSerial {
 public:
  // A dictation begins; its number.
  std::uint64_t begin() { return latest_.fetch_add(1) + 1; }
  std::uint64_t latest() const { return latest_.load(); }
  bool is_latest(std::uint64_t dictation) const { return latest_.load() == dictation; }

 private:
  std::atomic<std::uint64_t> latest_{0};
};

// Everything the stop of a dictation hands to the task that finishes it.
struct StopTaskInputs {
  AppHandle app;
  std::string binding_id;
  // The recording's stop generation read at the stop; a cancellation moves
  // the counter on, which is how the task learns of it.
  std::uint64_t stop_generation = 0;
  bool post_process = false;
  // The live overlay was showing a running live stream at the stop.
  bool live_stream_shown = false;
  // The number of the dictation this stop ends (DictationSerial).
  std::uint64_t dictation = 0;
};

// Finishes a dictation after its stop: stops the recorder, transcribes,
// stores and delivers, and tells the coordinator when it is done (after the
// delivery, also one that runs later on the main thread), however it ends.
// `spawn` returns at once.
class StopTaskLauncher {
 public:
  virtual ~StopTaskLauncher() = default;
  virtual void spawn(StopTaskInputs inputs) = 0;
};

class TranscriptionCoordinator;

// The coordinator as the actions reach it (cancellation, second-launch
// toggles): the coordinator is built over the action table, so the table's
// services are pointed at it once it exists. None before that.
class CoordinatorLink {
 public:
  void set(std::weak_ptr<TranscriptionCoordinator> coordinator) {
    std::lock_guard lock(mutex_);
    coordinator_ = std::move(coordinator);
  }
  std::shared_ptr<TranscriptionCoordinator> get() const {
    std::lock_guard lock(mutex_);
    return coordinator_.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<TranscriptionCoordinator> coordinator_;
};

struct DictationServices {
  std::shared_ptr<RecordingControl> recording;
  std::shared_ptr<TranscriptionControl> transcription;
  ModelLookup models;
  std::shared_ptr<DictationShell> shell;
  std::shared_ptr<CancelHotkey> cancel_hotkey;
  std::shared_ptr<StopTaskLauncher> stop_task;
  std::shared_ptr<DictationSerial> dictations = std::make_shared<DictationSerial>();
  std::shared_ptr<CoordinatorLink> coordinator = std::make_shared<CoordinatorLink>();
  // What delivery works in: a dictation's start clears the phrase notice's
  // hold on the overlay there.
  std::shared_ptr<delivery::DeliveryState> delivery = nullptr;
};

}  // namespace murmex::dictation
