#include "assembly/assembly.h"
#include "assembly/speech_start.h"

#include <span>
#include <utility>

#include "brand/starter_pack.h"
#include "commands/live_typing_adapter.h"
#include "commands/settings_commands.h"
#include "delivery/delivery_hooks.h"
#include "delivery/synthetic_input.h"
#include "dictation/actions.h"
#include "dictation/transcribe_action.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "engines/native/backends.h"
#include "phrases/phrase_services.h"
#include "platform/desktop_shell.h"
#include "text/review_commands.h"
#include "transcription/compute_device.h"
#include "shortcuts/binding_commands.h"

namespace murmex::assembly {

Result<SpeechManagers> make_speech(const AppHandle& app, SpeechParts parts,
                                   std::shared_ptr<transcription::LiveTyping> live_typing) {
  SpeechManagers out;
  auto models = models::ModelManager::create(app, parts.model_sources);
  if (!models) return make_error("Failed to initialize model manager: {}", models.error());
  out.models = std::move(models).value();
  if (parts.transcription) {
    transcription::TranscriptionServices services;
    services.library = std::move(parts.library);
    services.live_typing = std::move(live_typing);
    out.transcription = transcription::TranscriptionManager::create(app, out.models, std::move(services));
    if (!out.transcription) return Error{"Failed to initialize transcription manager: the service did not start"};
  }
  return out;
}

Result<SpeechManagers> assemble_speech(const AppHandle& app, SpeechParts parts,
                                       std::shared_ptr<transcription::LiveTyping> live_typing) {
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
  explicit ProgramTypedExpanderHost(AppHandle app) : app_(std::move(app)) {}
  // The hotkeys exist only once the module does, which comes after the slot.
  void set_module(std::weak_ptr<shortcuts::ShortcutModule> module) {
    std::lock_guard lock(mutex_);
    module_ = std::move(module);
  }
  std::shared_ptr<const phrases::PhraseSet> phrase_set() override { return phrases::current_phrase_set(app_); }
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
  AppHandle app_;
  std::mutex mutex_;
  std::weak_ptr<shortcuts::ShortcutModule> module_;
};

}  // namespace

void StopTaskSwitch::spawn(dictation::StopTaskInputs inputs) {
  std::shared_ptr<dictation::StopTaskLauncher> target;
  {
    std::lock_guard lock(mutex_);
    target = target_;
  }
  if (target) {
    target->spawn(std::move(inputs));
  } else {
    dictation::notify_processing_finished(inputs.app);
  }
}

void StopTaskSwitch::set(std::shared_ptr<dictation::StopTaskLauncher> target) {
  std::lock_guard lock(mutex_);
  target_ = std::move(target);
}

DictationProgram::~DictationProgram() {
  if (typed_expander) typed_expander->stop(app);
  if (module) module->flush_cancel_shortcut();
  app.state().clear();
  module.reset();
  coordinator.reset();
  actions = {};
  if (stop_task) stop_task->set(nullptr);
  runtime.reset();
  // The live stream's worker runs on the app's runtime and holds a share of
  // the manager: it ends here, before the services it types through go.
  if (transcription) transcription->close_live_stream();
  transcription.reset();
  recording.reset();
}

dictation::StopTaskServices DictationProgram::stop_task_services() const {
  dictation::StopTaskServices out;
  out.dictation = services;
  out.history = history;
  out.usage = usage;
  out.runtime = runtime.get();
  return out;
}

void DictationProgram::use_stop_task(dictation::StopTaskServices stop_services) {
  stop_task->set(dictation::make_stop_task_launcher(std::move(stop_services)));
}

Result<std::unique_ptr<DictationProgram>> assemble_dictation(const AppHandle& app, DictationParts parts) {
  if (!parts.shell) return Error{"no shell to show the dictation in"};
  const auto step = [&](std::string_view name) {
    if (parts.on_step) parts.on_step(name);
  };
  auto program = std::make_unique<DictationProgram>(app);
  DictationProgram& p = *program;
  p.runtime = std::make_unique<Runtime>(parts.runtime);
  auto library = parts.speech.library;

  // The one live typing worker: the live stream types through it, and the
  // field hotkeys queue behind what it is typing.
  p.injector = std::make_shared<delivery::FieldInjector>(app);
  step(steps::kModelManager);
  step(steps::kTranscriptionManager);
  parts.speech.transcription = true;
  auto speech = make_speech(app, std::move(parts.speech), std::make_shared<commands::DeliveryLiveTyping>(app, p.injector));
  if (!speech) return Error{speech.error()};
  p.models = speech->models;
  p.transcription = speech->transcription;

  // Every kept run of the recorder feeds the live stream (which drops it when no stream runs).
  step(steps::kRecordingManager);
  audio::RecordingHooks hooks;
  hooks.on_samples = [sink = p.transcription->stream_control()](std::span<const float> samples, bool speech) {
    sink->push(samples, speech);
  };
  hooks.overlay_shown = std::move(parts.overlay_shown);
  // Told on the sound system's thread: the dictation looks on a task of its own.
  hooks.on_stream_error = [app](const std::string& message) {
    (void)app.runtime().spawn([app, message] {
      if (auto services = app.state().get<dictation::DictationServices>())
        dictation::report_microphone_lost(app, *services, message);
    });
  };
  auto recording = audio::AudioRecordingManager::create(app, std::move(hooks), parts.recording);
  if (!recording) return make_error("Failed to initialize recording manager: {}", recording.error());
  p.recording = std::move(recording).value();

  step(steps::kHistoryManager);
  auto history = history::HistoryManager::create(app);
  if (!history) return make_error("Failed to initialize history manager: {}", history.error());
  p.history = std::move(history).value();

  step(steps::kPhraseManager);
  auto data_dir = settings::app_data_dir(app);
  if (!data_dir) return make_error("Failed to initialize phrase manager: {}", data_dir.error());
  phrases::StarterPackSource starter = parts.starter_pack ? std::move(parts.starter_pack)
                                                          : phrases::StarterPackSource([] { return brand::parse_starter_pack(); });
  auto phrases = phrases::PhraseManager::create(*data_dir, settings::get_settings(app), starter);
  if (!phrases) return make_error("Failed to initialize phrase manager: {}", phrases.error());
  p.phrases = std::move(phrases).value();

  // Its writer thread reports its own trouble; counting simply stays off then.
  step(steps::kUsageCounter);
  p.usage = history::start_usage_counter(app);

  step(steps::kSpeechBackends);
  (void)start_speech_backends(app, library.get());
  // The settings page's GPU list: the speech library's compute devices,
  // enumerated when the page first asks (which may be slow: it probes hardware).
  auto gpus = std::make_shared<commands::GpuDevices>();
  gpus->enumerate = [library] {
    return library ? engines::native::list_backend_devices(*library) : std::vector<engines::native::BackendDevice>{};
  };

  // Only now that every service exists: a failure above leaves nothing registered.
  step(steps::kRegistration);
  app.state().manage(p.recording);
  app.state().manage(p.models);
  app.state().manage(p.transcription);
  app.state().manage(p.history);
  app.state().manage(p.phrases);
  app.state().manage(p.usage);
  app.state().manage<delivery::UsageRecorder>(dictation::counter_usage_recorder(p.usage));
  app.state().manage(gpus);

  step(steps::kReviewState);
  app.state().manage(std::make_shared<text::PendingReviewSlot>());
  step(steps::kTypedExpanderState);
  auto expander_host = std::make_shared<ProgramTypedExpanderHost>(app);
  p.typed_expander = std::make_shared<delivery::TypedExpanderController>(expander_host);
  app.state().manage(p.typed_expander);

  step(steps::kDictation);
  // Delivery resets the shell's overlay and tray after a paste.
  auto shell = parts.shell;
  app.state().manage(std::make_shared<delivery::OverlayAndTray>(delivery::OverlayAndTray{
      [shell] { shell->hide_recording_overlay(); }, [shell] { return shell->overlay_generation(); },
      [shell] { shell->update_tray_icon(dictation::TrayIconState::Idle); }}));

  p.stop_task = std::make_shared<StopTaskSwitch>();
  p.services = std::make_shared<dictation::DictationServices>();
  p.services->recording = dictation::recording_control(p.recording);
  p.services->transcription = dictation::transcription_control(p.transcription);
  p.services->models = dictation::model_lookup(p.models);
  p.services->shell = shell;
  p.services->stop_task = p.stop_task;
  app.state().manage(p.services);
  p.use_stop_task(p.stop_task_services());

  auto chat = dictation::ChatDictation::create(app, p.services, p.usage);
  if (!chat) return make_error("Failed to start chat dictation: {}", chat.error());
  p.chat = std::move(chat).value();
  app.state().manage(p.chat);

  p.actions = dictation::dictation_action_table(p.services, parts.desktop ? parts.desktop->selection : nullptr,
                                               p.injector);
  auto coordinator = dictation::TranscriptionCoordinator::create(
      app, p.actions, [recorder = p.recording] { return recorder->recording_in_progress(); });
  if (!coordinator) return make_error("Failed to start the dictation coordinator: {}", coordinator.error());
  p.coordinator = std::move(coordinator).value();
  app.state().manage(p.coordinator);

  p.module = shortcuts::ShortcutModule::create(app, p.coordinator, p.actions);
  app.state().manage(p.module);
  expander_host->set_module(p.module);
  p.services->cancel_hotkey = dictation::module_cancel_hotkey(p.module);
  shortcuts::initialize_shortcuts(*p.module);

  // A monitor that cannot start has logged why; the slot stays empty and the
  // setting's command can try again.
  step(steps::kTypedExpander);
  if (settings::get_settings(app).experimental_typed_expander) p.typed_expander->start(app);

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
  }
  return program;
}

}  // namespace murmex::assembly
