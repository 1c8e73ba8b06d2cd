#include "assembly/assembly.h"
#include "assembly/speech_start.h"

#include <mutex>
#include <span>
#include <utility>

#include "assembly/retry_transcriber.h"
#include "assembly/review_card.h"
#include "brand/starter_pack.h"
#include "commands/command_table.h"
#include "assembly/live_typing_adapter.h"
#include "commands/mic_test_commands.h"
#include "commands/settings_commands.h"
#include "commands/text_commands.h"
#include "audio/feedback_sounds.h"
#include "delivery/delivery_hooks.h"
#include "delivery/paste_delivery.h"
#include "delivery/synthetic_input.h"
#include "delivery/delivery_state.h"
#include "dictation/actions.h"
#include "dictation/transcribe_action.h"
#include "engines/compute_devices.h"
#include "engines/native/backends.h"
#include "phrases/phrase_import.h"
#include "phrases/phrase_services.h"
#include "platform/desktop_shell.h"
#include "platform/file_dialog.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "shortcuts/binding_commands.h"
#include "text/grammar/analysis.h"
#include "text/review_commands.h"
#include "transcription/compute_device.h"

namespace murmex::assembly {

Result<SpeechManagers> make_speech(const AppHandle& app, SpeechParts parts,
                                   std::shared_ptr<transcription::LiveTyping> live_typing,
                                   std::function<bool()> recording_in_progress) {
  SpeechManagers out;
  auto models = models::ModelManager::create(app, parts.model_sources);
  if (!models) return make_error("Failed to initialize model manager: {}", models.error());
  out.models = std::move(models).value();
  if (parts.transcription) {
    transcription::TranscriptionServices services;
    services.library = std::move(parts.library);
    services.live_typing = std::move(live_typing);
    services.recording_in_progress = std::move(recording_in_progress);
    out.transcription = transcription::TranscriptionManager::create(app, out.models, std::move(services));
    if (!out.transcription) return Error{"Failed to initialize transcription manager: the service did not start"};
  }
  return out;
}

RuntimeNeeds speech_runtime_needs(const SpeechParts& parts) {
  RuntimeNeeds needs = AppHandle::kRuntimeNeeds + models::ModelManager::kRuntimeNeeds;
  if (parts.transcription) needs = needs + transcription::TranscriptionManager::kRuntimeNeeds;
  return needs;
}

Result<SpeechManagers> assemble_speech(const AppHandle& app, SpeechParts parts,
                                       std::shared_ptr<transcription::LiveTyping> live_typing) {
  app.runtime().size_for(speech_runtime_needs(parts));
  auto out = make_speech(app, std::move(parts), std::move(live_typing));
  if (!out) return out;
  app.state().manage(out->models);
  if (out->transcription) app.state().manage(out->transcription);
  return out;
}

namespace {

// What the typed-expansion monitor reads of the rest of the program: the
// phrase set in force and the hotkeys bound now (it must not expand inside them).
class ProgramTypedExpanderHost final : public delivery::TypedExpanderHost {
 public:
  explicit ProgramTypedExpanderHost(std::shared_ptr<const delivery::DeliveryPorts> ports) : ports_(std::move(ports)) {}
  // The hotkeys exist only once the module does, which comes after the slot.
  void set_module(std::weak_ptr<shortcuts::ShortcutModule> module) {
    std::lock_guard lock(mutex_);
    module_ = std::move(module);
  }
  std::shared_ptr<const phrases::PhraseSet> phrase_set() override { return ports_->phrases(); }
  delivery::UsageRecorder& usage() override { return *ports_->usage; }
  std::vector<delivery::HotkeyCombo> bound_hotkeys() override {
    std::vector<delivery::HotkeyCombo> out;
    std::shared_ptr<shortcuts::ShortcutModule> module;
    {
      std::lock_guard lock(mutex_);
      module = module_.lock();
    }
    if (!module) return out;
    for (const auto& h : module->bound_hotkeys().snapshot())
      out.push_back({h.ctrl != 0, h.alt != 0, h.shift != 0, h.win != 0, h.key_code});
    return out;
  }

 private:
  std::shared_ptr<const delivery::DeliveryPorts> ports_;
  std::mutex mutex_;
  std::weak_ptr<shortcuts::ShortcutModule> module_;
};

// The tray settings' commands in a program without a desktop: there is no
// icon to show, hide or relabel; the settings themselves are stored as ever.
class NoTray final : public commands::TrayControl {
 public:
  void set_tray_visibility(bool) override {}
  void rebuild_tray_menu(std::string_view) override {}
};

// Whether the user records, for the transcription service's idle unload: the
// service starts (and its idle watcher with it) before the recorder exists.
class RecorderProbe {
 public:
  void set(std::weak_ptr<audio::AudioRecordingManager> recorder) {
    std::lock_guard lock(mutex_);
    recorder_ = std::move(recorder);
  }
  bool busy() {
    std::shared_ptr<audio::AudioRecordingManager> recorder;
    {
      std::lock_guard lock(mutex_);
      recorder = recorder_.lock();
    }
    return recorder && recorder->recording_in_progress();
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<audio::AudioRecordingManager> recorder_;
};

}  // namespace

// The stop of a dictation goes to the program's launcher; once the program
// shuts down, a late stop only reports that processing is over, since the
// services the task would use are going. Closing also lets go of the
// launcher, which holds the services that hold this gate.
class DictationProgram::StopTaskGate final : public dictation::StopTaskLauncher {
 public:
  explicit StopTaskGate(std::function<void(const AppHandle&)> processing_finished)
      : processing_finished_(std::move(processing_finished)) {}
  void open(std::shared_ptr<dictation::StopTaskLauncher> target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
  }
  void close() { open(nullptr); }
  void spawn(dictation::StopTaskInputs inputs) override {
    std::shared_ptr<dictation::StopTaskLauncher> target;
    {
      std::lock_guard lock(mutex_);
      target = target_;
    }
    if (target) {
      target->spawn(std::move(inputs));
    } else {
      processing_finished_(inputs.app);
    }
  }

 private:
  const std::function<void(const AppHandle&)> processing_finished_;
  std::mutex mutex_;
  std::shared_ptr<dictation::StopTaskLauncher> target_;
};

DictationProgram::~DictationProgram() {
  if (typed_expander_) typed_expander_->stop(app_);
  if (module_) module_->flush_cancel_shortcut();
  app_.state().clear();
  module_.reset();
  coordinator_.reset();
  actions_ = {};
  if (stop_task_) stop_task_->close();
  // The live stream's worker holds a share of the manager and types through
  // the field injector: it ends here, with the program, not when the last
  // share goes.
  if (transcription_) transcription_->close_live_stream();
  transcription_.reset();
  recording_.reset();
}

const std::shared_ptr<delivery::DeliveryState>& DictationProgram::delivery_state() const { return delivery_->state; }

void DictationProgram::warm_up_grammar() const {
  (void)grammar_->analyze_blocking("Warm up the cleanup engine.", text::CleanupPrefs{});
}

void DictationProgram::warm_up_accelerators() const {
  (void)engines::get_available_accelerators(gpus_->cache, gpus_->enumerate);
}

RuntimeNeeds dictation_runtime_needs(const DictationParts& parts) {
  SpeechParts speech;  // the program always has its transcription service
  RuntimeNeeds needs = speech_runtime_needs(speech) + audio::kFeedbackSoundRuntimeNeeds + delivery::kPasteRuntimeNeeds +
                       dictation::kStopTaskRuntimeNeeds + dictation::kActionRuntimeNeeds +
                       shortcuts::ShortcutModule::kRuntimeNeeds + commands::kPageCommandRuntimeNeeds +
                       dictation::kMicrophoneLossRuntimeNeeds;
  if (parts.selection_shell) needs = needs + dictation::kSelectionRuntimeNeeds;
  if (parts.desktop) needs = needs + parts.desktop->runtime_needs;
  return needs;
}

Result<std::unique_ptr<DictationProgram>> assemble_dictation(const AppHandle& app, DictationParts parts) {
  if (!parts.shell) return Error{"no shell to show the dictation in"};
  const auto step = [&](std::string_view name) {
    if (parts.on_step) parts.on_step(name);
  };
  // The one runtime, sized before any part can start work on it.
  app.runtime().size_for(dictation_runtime_needs(parts));
  auto program = std::unique_ptr<DictationProgram>(new DictationProgram(app));
  DictationProgram& p = *program;
  auto library = parts.speech.library;

  // What every delivery reports to and plans with. The phrase library opens
  // after the speech part, which types with its phrases already, and the
  // coordinator after the stop task that tells it the end: both are bound
  // here, before anything can dictate.
  auto phrase_library = std::make_shared<std::shared_ptr<phrases::PhraseManager>>();
  auto coordinator_link = std::make_shared<dictation::CoordinatorLink>();
  const auto processing_finished = [coordinator_link](const AppHandle&) {
    if (auto coordinator = coordinator_link->get()) coordinator->notify_processing_finished();
  };
  auto recorder = std::make_shared<RecorderProbe>();
  // What everything that types, pastes or jumps for the user shares: the
  // field session, the input synthesis and its guard, the phrase notice and
  // the overlay switch, the typed-expansion flags, the script deliveries.
  auto delivery_state = std::make_shared<delivery::DeliveryState>(app);
  delivery_state->phrase_notice.overlay_on.store(settings::get_settings(app).overlay_style !=
                                                 settings::OverlayStyle::None);
  // The main window is up before the program: its pages set up the input
  // synthesis here as soon as they load, which may be while the rest starts.
  app.state().manage(delivery_state);
  auto ports = std::make_shared<delivery::DeliveryPorts>();
  ports->state = delivery_state;
  ports->phrases = [phrase_library] { return (*phrase_library)->current(); };

  // The one live typing worker: the live stream types through it, and the
  // field hotkeys queue behind what it is typing.
  p.injector_ = std::make_shared<delivery::FieldInjector>(app, delivery_state);
  step(steps::kModelManager);
  step(steps::kTranscriptionManager);
  parts.speech.transcription = true;
  auto speech =
      make_speech(app, std::move(parts.speech), std::make_shared<DeliveryLiveTyping>(app, p.injector_, ports->phrases),
                  [recorder] { return recorder->busy(); });
  if (!speech) return Error{speech.error()};
  p.models_ = speech->models;
  p.transcription_ = speech->transcription;

  // Every kept run of the recorder feeds the live stream (which drops it when no stream runs).
  step(steps::kRecordingManager);
  audio::RecordingHooks hooks;
  hooks.on_samples = [sink = p.transcription_->stream_control()](std::span<const float> samples, bool speech) {
    sink->push(samples, speech);
  };
  hooks.overlay_shown = std::move(parts.overlay_shown);
  // Told on the sound system's thread: the dictation looks on a task of its own.
  auto services_link = std::make_shared<std::weak_ptr<const dictation::DictationServices>>();
  hooks.on_stream_error = [app, services_link](const std::string& message) {
    (void)app.runtime().spawn([app, services_link, message] {
      if (auto services = services_link->lock()) dictation::report_microphone_lost(app, *services, message);
    });
  };
  auto recording = audio::AudioRecordingManager::create(app, std::move(hooks), parts.recording);
  if (!recording) return make_error("Failed to initialize recording manager: {}", recording.error());
  p.recording_ = std::move(recording).value();
  recorder->set(p.recording_);

  step(steps::kHistoryManager);
  auto history = history::HistoryManager::create(app);
  if (!history) return make_error("Failed to initialize history manager: {}", history.error());
  p.history_ = std::move(history).value();

  step(steps::kPhraseManager);
  phrases::StarterPackSource starter = parts.starter_pack ? std::move(parts.starter_pack)
                                                          : phrases::StarterPackSource([] { return brand::parse_starter_pack(); });
  auto phrases = phrases::open_phrase_library(app, starter);
  if (!phrases) return make_error("Failed to initialize phrase manager: {}", phrases.error());
  p.phrases_ = std::move(phrases).value();
  *phrase_library = p.phrases_;

  // Its writer thread reports its own trouble; counting simply stays off then.
  step(steps::kUsageCounter);
  p.usage_ = history::start_usage_counter(app);
  ports->usage = dictation::counter_usage_recorder(p.usage_);

  step(steps::kSpeechBackends);
  (void)start_speech_backends(app, library.get());
  // The settings page's GPU list: the speech library's compute devices,
  // enumerated when the page first asks (which may be slow: it probes hardware).
  p.gpus_ = std::make_shared<commands::GpuDevices>();
  p.gpus_->enumerate = [library] {
    return library ? engines::native::list_backend_devices(*library) : std::vector<engines::native::BackendDevice>{};
  };

  // Only now that every service exists: a failure above leaves nothing registered.
  step(steps::kRegistration);
  app.state().manage(p.recording_);
  app.state().manage(p.models_);
  app.state().manage(p.transcription_);
  app.state().manage(p.history_);
  app.state().manage(p.phrases_);
  app.state().manage(p.usage_);
  app.state().manage(p.gpus_);

  // The review of selected text: the card's pending review, the card itself
  // and the grammar checker the review and the clean-up run.
  step(steps::kReviewState);
  app.state().manage(std::make_shared<text::PendingReviewSlot>());
  auto review_in_flight = std::make_shared<dictation::ReviewInFlight>();
  app.state().manage<text::ReviewShell>(std::make_shared<ReviewCard>(app, delivery_state, review_in_flight));
  p.grammar_ = commands::grammar_analyzer();
  app.state().manage(p.grammar_);
  auto selection = parts.selection_shell
                       ? selection_services(app, parts.selection_shell, p.grammar_, delivery_state, review_in_flight)
                       : nullptr;
  step(steps::kTypedExpanderState);
  auto expander_host = std::make_shared<ProgramTypedExpanderHost>(ports);
  p.typed_expander_ = std::make_shared<delivery::TypedExpanderController>(expander_host, delivery_state);
  app.state().manage(p.typed_expander_);

  step(steps::kDictation);
  // Delivery resets the shell's overlay and tray after a paste.
  auto shell = parts.shell;
  ports->overlay_and_tray = delivery::OverlayAndTray{
      [shell] { shell->hide_recording_overlay(); }, [shell] { return shell->overlay_generation(); },
      [shell] { shell->update_tray_icon(dictation::TrayIconState::Idle); }};
  if (auto complete = delivery::check_ports(*ports); !complete) return Error{complete.error()};
  p.delivery_ = ports;

  p.stop_task_ = std::make_shared<DictationProgram::StopTaskGate>(processing_finished);
  p.services_ = std::make_shared<dictation::DictationServices>();
  p.services_->recording = dictation::recording_control(p.recording_);
  p.services_->transcription = dictation::transcription_control(p.transcription_);
  p.services_->models = dictation::model_lookup(p.models_);
  p.services_->shell = shell;
  p.services_->stop_task = p.stop_task_;
  p.services_->coordinator = coordinator_link;
  p.services_->delivery = delivery_state;
  app.state().manage(p.services_);
  *services_link = p.services_;
  dictation::StopTaskServices stop_services;
  stop_services.dictation = p.services_;
  stop_services.history = p.history_;
  stop_services.usage = p.usage_;
  stop_services.delivery = p.delivery_;
  stop_services.processing_finished = processing_finished;
  p.stop_task_->open(parts.stop_task ? parts.stop_task(std::move(stop_services))
                                     : dictation::make_stop_task_launcher(std::move(stop_services)));

  auto chat = dictation::ChatDictation::create(app, p.services_, p.usage_);
  if (!chat) return make_error("Failed to start chat dictation: {}", chat.error());
  p.chat_ = std::move(chat).value();
  app.state().manage(p.chat_);
  app.state().manage(retry_transcriber(app, p.transcription_, p.services_));

  p.actions_ = dictation::dictation_action_table(p.services_, selection, p.injector_);
  auto coordinator = dictation::TranscriptionCoordinator::create(
      app, p.actions_, [recorder = p.recording_] { return recorder->recording_in_progress(); });
  if (!coordinator) return make_error("Failed to start the dictation coordinator: {}", coordinator.error());
  p.coordinator_ = std::move(coordinator).value();
  coordinator_link->set(p.coordinator_);

  p.module_ = shortcuts::ShortcutModule::create(app, p.coordinator_, p.actions_);
  app.state().manage(p.module_);
  expander_host->set_module(p.module_);
  p.services_->cancel_hotkey = dictation::module_cancel_hotkey(p.module_);
  shortcuts::initialize_shortcuts(*p.module_);

  // A monitor that cannot start has logged why; the slot stays empty and the
  // setting's command can try again.
  step(steps::kTypedExpander);
  if (settings::get_settings(app).experimental_typed_expander) p.typed_expander_->start(app);

  if (parts.desktop) {
    step(steps::kTray);
    if (parts.desktop->create_tray) {
      if (auto tray = parts.desktop->create_tray(p); !tray) return Error{tray.error()};
    }
    // Either way round the outcome changes nothing about this run.
    step(steps::kAutostart);
    auto& autostart = *app.platform().autostart;
    (void)(settings::get_settings(app).autostart_enabled ? autostart.enable() : autostart.disable());
    step(steps::kOverlays);
    if (parts.desktop->create_overlays) parts.desktop->create_overlays(p);
  } else {
    app.state().manage<commands::TrayControl>(std::make_shared<NoTray>());
  }

  // What only the pages' commands use: the phrase pack imports, the
  // microphone test and the file pickers. Then every command finds its
  // services, or start-up ends naming the first that would not.
  step(steps::kCommandServices);
  app.state().manage(std::make_shared<phrases::PhraseImportState>());
  app.state().manage(std::make_shared<commands::MicTestState>());
  app.state().manage(app.platform().file_dialog);
  if (auto complete = commands::program_command_table().check_states(app.state()); !complete)
    return Error{complete.error()};
  return program;
}

}  // namespace murmex::assembly
