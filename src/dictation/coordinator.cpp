#include "dictation/coordinator.h"

#include "common/log.h"

namespace murmex::dictation {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

CoordinatorMachine::CoordinatorMachine(AppHandle app, shortcuts::ActionTable actions,
                                       std::function<bool()> recorder_busy)
    : app_(std::move(app)), actions_(std::move(actions)), recorder_busy_(std::move(recorder_busy)) {}

void CoordinatorMachine::handle(const CoordinatorCommand& command) {
  std::visit(Overloaded{
                 [&](const CoordinatorInput& input) { input.is_pressed ? on_press(input) : on_release(input); },
                 [&](const CoordinatorCancel& cancel) {
                   // A stop task that is running still reports its end.
                   if (stage_.kind == CoordinatorStage::Kind::Processing) return;
                   if (stage_.kind == CoordinatorStage::Kind::Recording || cancel.recording_was_active)
                     stage_ = CoordinatorStage::idle();
                 },
                 [&](const ProcessingFinished&) { stage_ = CoordinatorStage::idle(); },
             },
             command);
}

void CoordinatorMachine::on_press(const CoordinatorInput& input) {
  const Clock::TimePoint now = app_.clock().now();
  if (last_accepted_press_) {
    const auto elapsed = std::max(now - *last_accepted_press_, Clock::Duration::zero());
    if (elapsed < kDebounce) {
      LOG_DEBUG(kCoordinatorLogTarget, "Debounced press for '{}'", input.binding_id);
      return;
    }
  }
  last_accepted_press_ = now;
  switch (stage_.kind) {
    case CoordinatorStage::Kind::Idle:
      start(input);
      return;
    case CoordinatorStage::Kind::Recording:
      if (input.push_to_talk) return;
      if (stage_.binding_id == input.binding_id) {
        stop(input);
        return;
      }
      break;
    case CoordinatorStage::Kind::Processing:
      if (input.push_to_talk) return;
      break;
  }
  LOG_DEBUG(kCoordinatorLogTarget, "Ignoring press for '{}': pipeline busy", input.binding_id);
}

void CoordinatorMachine::on_release(const CoordinatorInput& input) {
  if (input.push_to_talk && stage_.kind == CoordinatorStage::Kind::Recording && stage_.binding_id == input.binding_id)
    stop(input);
}

CoordinatorMachine::Outcome CoordinatorMachine::run_action(const CoordinatorInput& input, bool start) {
  auto action = actions_.find(input.binding_id);
  if (!action) {
    LOG_WARN(kCoordinatorLogTarget, "No action in ACTION_MAP for '{}'", input.binding_id);
    return Outcome::Missing;
  }
  try {
    start ? action->start(app_, input.binding_id, input.hotkey) : action->stop(app_, input.binding_id, input.hotkey);
    return Outcome::Done;
  } catch (...) {
    LOG_ERROR(kCoordinatorLogTarget, "{} for '{}' failed: {}", start ? "Start" : "Stop", input.binding_id,
              describe_current_exception());
    return Outcome::Failed;
  }
}

void CoordinatorMachine::start(const CoordinatorInput& input) {
  // A start that failed half-way is judged like any other: by the recorder.
  if (run_action(input, true) == Outcome::Missing) return;
  if (recorder_busy_()) {
    stage_ = CoordinatorStage::recording(input.binding_id);
  } else {
    LOG_DEBUG(kCoordinatorLogTarget, "Start for '{}' did not begin recording; staying idle", input.binding_id);
  }
}

void CoordinatorMachine::stop(const CoordinatorInput& input) {
  switch (run_action(input, false)) {
    case Outcome::Missing:
      return;
    case Outcome::Done:
      stage_ = CoordinatorStage::processing();
      return;
    case Outcome::Failed:
      // No stop task may be running to report the end, so waiting for one
      // could leave the hotkeys dead: follow the recorder instead. A recording
      // still running can be stopped again by the same binding.
      stage_ = recorder_busy_() ? CoordinatorStage::recording(input.binding_id) : CoordinatorStage::idle();
      return;
  }
}

Result<std::shared_ptr<TranscriptionCoordinator>> TranscriptionCoordinator::create(
    AppHandle app, shortcuts::ActionTable actions, std::function<bool()> recorder_busy) {
  auto [sender, receiver] = channel<Message>();
  std::shared_ptr<TranscriptionCoordinator> coordinator(
      new TranscriptionCoordinator(std::move(sender), recorder_busy));
  auto thread = spawn_named(
      "murmex-coordinator",
      [machine = CoordinatorMachine(std::move(app), std::move(actions), std::move(recorder_busy)),
       receiver = std::move(receiver), changes = coordinator->changes_]() mutable {
        while (auto message = receiver.recv()) {
          if (auto* query = std::get_if<StageQuery>(&*message)) {
            query->reply->send(machine.stage());
            continue;
          }
          // The machine contains the actions' failures; anything else that
          // escapes one message must not end the thread either.
          try {
            machine.handle(std::get<CoordinatorCommand>(*message));
          } catch (...) {
            LOG_ERROR(kCoordinatorLogTarget, "Transcription coordinator panicked: {}", describe_current_exception());
          }
          changes->notify();
        }
        LOG_DEBUG(kCoordinatorLogTarget, "Transcription coordinator exited");
      });
  if (!thread) return Error{thread.error()};
  coordinator->thread_ = std::move(thread).value();
  return coordinator;
}

TranscriptionCoordinator::~TranscriptionCoordinator() {
  sender_ = Sender<Message>();
  if (thread_.joinable()) {
    if (thread_.is_current()) {
      thread_.detach();
    } else {
      (void)thread_.join();
    }
  }
}

bool TranscriptionCoordinator::send(Message message) {
  if (sender_.send(std::move(message))) return true;
  LOG_WARN(kCoordinatorLogTarget, "Transcription coordinator channel closed");
  return false;
}

bool TranscriptionCoordinator::coordinator_send_input(std::string_view binding_id, std::string_view hotkey,
                                                      bool is_pressed, bool push_to_talk) {
  return send(CoordinatorCommand(
      CoordinatorInput{std::string(binding_id), std::string(hotkey), is_pressed, push_to_talk}));
}

bool TranscriptionCoordinator::send_cancel(bool recording_was_active) {
  return send(CoordinatorCommand(CoordinatorCancel{recording_was_active}));
}

bool TranscriptionCoordinator::notify_processing_finished() { return send(CoordinatorCommand(ProcessingFinished{})); }

std::optional<CoordinatorStage> TranscriptionCoordinator::settled_stage() {
  auto [reply, answer] = oneshot<CoordinatorStage>();
  if (!sender_.send(StageQuery{std::make_shared<ReplySender<CoordinatorStage>>(std::move(reply))}))
    return std::nullopt;
  return answer.recv();
}

}  // namespace murmex::dictation
