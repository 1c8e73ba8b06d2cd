// The program put together from an application handle: one function per part
// of it, used alike by the start-up paths, the end-to-end tests and the
// benchmarks. The speech part (the model catalog and the transcription
// service) is all the headless command line needs; the dictation part builds
// on it the recorder, history, usage counting, phrases, the live typing
// worker, delivery, the dictation services, their action table, the
// coordinator, the hotkeys and the pages' chat dictation, and wires them
// together. Every dependency is passed in a constructor; a service that
// cannot start is a start-up error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app_context/app_handle.h"
#include "audio/recording_manager.h"
#include "common/result.h"
#include "delivery/field_injector.h"
#include "delivery/typed_expander.h"
#include "dictation/chat_dictation.h"
#include "dictation/coordinator.h"
#include "dictation/selection_actions.h"
#include "dictation/services.h"
#include "dictation/stop_task.h"
#include "history/history_store.h"
#include "history/usage_counter.h"
#include "models/model_manager.h"
#include "phrases/phrase_manager.h"
#include "shortcuts/handler.h"
#include "shortcuts/shortcut_module.h"
#include "transcription/live_typing.h"
#include "transcription/transcription_manager.h"

namespace murmex::engines::native {
class TranscribeLibrary;
}
namespace murmex::text::grammar {
class GrammarAnalyzer;
}
namespace murmex::commands {
struct GpuDevices;
}

namespace murmex::assembly {

struct SpeechParts {
  // Where the catalog's offered models come from; defaults: the program's own.
  models::ModelSources model_sources;
  // The speech library; without it its models cannot load (ONNX models still can).
  std::shared_ptr<const engines::native::TranscribeLibrary> library;
  // Listings of the command line need only the catalog, and start quicker without the service.
  bool transcription = true;
};

struct SpeechManagers {
  std::shared_ptr<models::ModelManager> models;
  // Null when the parts asked for none.
  std::shared_ptr<transcription::TranscriptionManager> transcription;
};

// What make_speech's parts run on the application's runtime at once.
RuntimeNeeds speech_runtime_needs(const SpeechParts& parts);

// The model catalog and the transcription service, not yet registered.
// `live_typing` types the live stream into the focused field; without it the
// stream only shows its text. Errors carry start-up's fatal message.
// `recording_in_progress` keeps a model loaded while the user records.
Result<SpeechManagers> make_speech(const AppHandle& app, SpeechParts parts,
                                   std::shared_ptr<transcription::LiveTyping> live_typing = nullptr,
                                   std::function<bool()> recording_in_progress = {});

// make_speech on the runtime sized for it, then both registered in the
// app's state (the catalog first) for the page commands.
Result<SpeechManagers> assemble_speech(const AppHandle& app, SpeechParts parts,
                                       std::shared_ptr<transcription::LiveTyping> live_typing = nullptr);

class DictationProgram;

// The desktop's share of start-up, run in its place among the program's
// steps. A program without it (the end-to-end tests) has no tray, overlay
// windows or start at login.
struct DesktopStart {
  // What the desktop's own parts (the tray) run on the program's runtime.
  RuntimeNeeds runtime_needs;
  // Creates the tray icon; an error ends start-up.
  std::function<Status(const DictationProgram&)> create_tray;
  // Creates the hidden overlay windows; failures are only logged.
  std::function<void(const DictationProgram&)> create_overlays;
};

// The start-up steps, in the order they run; fatal ones end start-up with
// their message followed by ": " and the cause.
namespace steps {
inline constexpr std::string_view kModelManager = "model manager";
inline constexpr std::string_view kTranscriptionManager = "transcription manager";
inline constexpr std::string_view kRecordingManager = "recording manager";
inline constexpr std::string_view kHistoryManager = "history manager";
inline constexpr std::string_view kPhraseManager = "phrase manager";
inline constexpr std::string_view kUsageCounter = "usage counter";
inline constexpr std::string_view kSpeechBackends = "speech back ends";
inline constexpr std::string_view kRegistration = "managed services";
inline constexpr std::string_view kReviewState = "review state";
inline constexpr std::string_view kCommandServices = "command services";
inline constexpr std::string_view kTypedExpanderState = "typed expander state";
inline constexpr std::string_view kDictation = "dictation";
inline constexpr std::string_view kTypedExpander = "typed expander";
inline constexpr std::string_view kTray = "tray icon";
inline constexpr std::string_view kAutostart = "autostart";
inline constexpr std::string_view kOverlays = "overlay windows";
}  // namespace steps

struct DictationParts {
  SpeechParts speech;
  // Tray, overlay, main window and the main thread. Required.
  std::shared_ptr<dictation::DictationShell> shell;
  // Whether the recording overlay is up, so level bars go only where they are seen; none: never.
  std::function<bool()> overlay_shown;
  // Seeds an empty phrase library; none: the brand's starter pack.
  phrases::StarterPackSource starter_pack;
  audio::RecordingManagerOptions recording;
  // Tray, start at login and overlay windows; none: no desktop around the
  // program, and the tray settings' commands have no tray to change.
  std::optional<DesktopStart> desktop;
  // Where the review and clean-up hotkeys on selected text show their hints
  // and place the review card; none: those hotkeys do nothing.
  std::shared_ptr<dictation::SelectionShell> selection_shell;
  // Hears the name of each step (steps::) as it begins.
  std::function<void(std::string_view step)> on_step;
  // Makes the launcher of the dictations' stop tasks from the services the
  // program wires them with; none: dictation::make_stop_task_launcher. A
  // benchmark wraps the task's steps here to time them.
  std::function<std::shared_ptr<dictation::StopTaskLauncher>(dictation::StopTaskServices)> stop_task;
};

namespace testing {
class DictationFlow;
}

// The dictation program, once assembled: its parts run until it goes. What
// the desktop, the tray and the second launches act on is here; the rest is
// the wiring between the parts, reached only by the assembly's own test
// flow.
class DictationProgram {
 public:
  // Shuts down in order: hotkeys, then the coordinator, then the launch of
  // stop tasks, then the live stream. Every task runs on the application's
  // one runtime and holds shares of the services it uses; a stop task still
  // running finishes on them, and the runtime joins it when the application
  // goes.
  ~DictationProgram();
  DictationProgram(const DictationProgram&) = delete;
  DictationProgram& operator=(const DictationProgram&) = delete;

  const AppHandle& app() const { return app_; }
  // What the tray lists, loads, copies and dictates with: the model catalog,
  // the transcription service, the history and the dictation's services
  // (which the second launches' requests act through too).
  const std::shared_ptr<models::ModelManager>& models() const { return models_; }
  const std::shared_ptr<transcription::TranscriptionManager>& transcription() const { return transcription_; }
  const std::shared_ptr<history::HistoryManager>& history() const { return history_; }
  const std::shared_ptr<dictation::DictationServices>& services() const { return services_; }

  // First uses that are slow and that nothing at start needs, for the
  // desktop to run off its main thread: a first analysis by the grammar
  // checker of the clean-up and review, and the speech library's list of
  // compute devices for the accelerator settings. Each blocks its caller.
  void warm_up_grammar() const;
  void warm_up_accelerators() const;

  // Delivery's shared state, which the overlay windows show the phrase
  // notice of and the overlay setting switches.
  const std::shared_ptr<delivery::DeliveryState>& delivery_state() const;

 private:
  friend Result<std::unique_ptr<DictationProgram>> assemble_dictation(const AppHandle& app, DictationParts parts);
  friend class testing::DictationFlow;
  class StopTaskGate;

  explicit DictationProgram(AppHandle app) : app_(std::move(app)) {}

  AppHandle app_;
  std::shared_ptr<models::ModelManager> models_;
  std::shared_ptr<delivery::FieldInjector> injector_;
  std::shared_ptr<transcription::TranscriptionManager> transcription_;
  std::shared_ptr<audio::AudioRecordingManager> recording_;
  std::shared_ptr<history::HistoryManager> history_;
  std::shared_ptr<history::UsageCounter> usage_;
  std::shared_ptr<phrases::PhraseManager> phrases_;
  std::shared_ptr<text::grammar::GrammarAnalyzer> grammar_;
  std::shared_ptr<commands::GpuDevices> gpus_;
  // The slot of the typed-expansion monitor, started here when the setting is on.
  std::shared_ptr<delivery::TypedExpanderController> typed_expander_;
  std::shared_ptr<dictation::DictationServices> services_;
  // Dictation into the pages' text boxes, on the same recorder and services.
  std::shared_ptr<dictation::ChatDictation> chat_;
  // The stop tasks' launcher, closed as the program shuts down.
  std::shared_ptr<StopTaskGate> stop_task_;
  // What delivery reports to and plans with.
  std::shared_ptr<const delivery::DeliveryPorts> delivery_;
  shortcuts::ActionTable actions_;
  std::shared_ptr<dictation::TranscriptionCoordinator> coordinator_;
  std::shared_ptr<shortcuts::ShortcutModule> module_;
};

// What the assembled program runs on the application's runtime at once: the
// sum of what each of `parts`' parts asks for. The assembly sizes the one
// runtime to it before any part starts.
RuntimeNeeds dictation_runtime_needs(const DictationParts& parts);

// The whole dictation program over `app`, its hotkeys registered as the
// settings choose. The services are built first (catalog, transcription,
// recorder, history, phrases, usage counter), then the speech library's back
// ends start, then the services are registered in that order (recorder
// first), then the rest; a failure names the service ("Failed to initialize
// history manager: ...") and nothing after it runs.
Result<std::unique_ptr<DictationProgram>> assemble_dictation(const AppHandle& app, DictationParts parts);

}  // namespace murmex::assembly
