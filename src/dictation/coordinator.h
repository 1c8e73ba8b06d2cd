// The transcription coordinator: one thread that owns the dictation stage and
// takes every dictation hotkey event, second-launch toggle, cancellation and
// end of processing as a message on one channel, in arrival order. It filters
// key bounce, applies push-to-talk and toggle, refuses new dictations while
// one is busy, and runs the dictation action's start and stop one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app_context/app_handle.h"
#include "common/change_notice.h"
#include "common/channel.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/thread.h"
#include "shortcuts/handler.h"

namespace murmex::dictation {

inline constexpr const char* kCoordinatorLogTarget = "murmex_app_lib::transcription_coordinator";
// A press closer than this to the last accepted one is key bounce.
inline constexpr Clock::Duration kDebounce = std::chrono::milliseconds(30);

struct CoordinatorInput {
  std::string binding_id;
  std::string hotkey;
  bool is_pressed = false;
  bool push_to_talk = false;
};
struct CoordinatorCancel {
  bool recording_was_active = false;
};
struct ProcessingFinished {};
using CoordinatorCommand = std::variant<CoordinatorInput, CoordinatorCancel, ProcessingFinished>;

struct CoordinatorStage {
  enum class Kind { Idle, Recording, Processing };
  Kind kind = Kind::Idle;
  std::string binding_id;  // set while Recording

  static CoordinatorStage idle() { return {}; }
  static CoordinatorStage recording(std::string binding_id) { return {Kind::Recording, std::move(binding_id)}; }
  static CoordinatorStage processing() { return {Kind::Processing, {}}; }
  bool operator==(const CoordinatorStage&) const = default;
};

// The stage machine, one message at a time on the caller's thread; the
// coordinator thread is its only caller in the program.
class CoordinatorMachine {
 public:
  // `recorder_busy` answers whether the recorder records (or is stopping);
  // the dictation rows of `actions` are started and stopped.
  CoordinatorMachine(AppHandle app, shortcuts::ActionTable actions, std::function<bool()> recorder_busy);

  // An action that throws is contained here: the failure is logged and the
  // stage follows the recorder, so one failure never leaves the dictation
  // hotkeys dead.
  void handle(const CoordinatorCommand& command);
  const CoordinatorStage& stage() const { return stage_; }

 private:
  void on_press(const CoordinatorInput& input);
  void on_release(const CoordinatorInput& input);
  void start(const CoordinatorInput& input);
  void stop(const CoordinatorInput& input);
  enum class Outcome { Missing, Done, Failed };
  Outcome run_action(const CoordinatorInput& input, bool start);

  AppHandle app_;
  shortcuts::ActionTable actions_;
  std::function<bool()> recorder_busy_;
  CoordinatorStage stage_;
  std::optional<Clock::TimePoint> last_accepted_press_;
};

// The coordinator's handle: the sending end of its channel. Sending never
// blocks. Also the hotkey handler's way into the dictation flow.
class TranscriptionCoordinator final : public shortcuts::DictationPort {
 public:
  static Result<std::shared_ptr<TranscriptionCoordinator>> create(AppHandle app, shortcuts::ActionTable actions,
                                                                   std::function<bool()> recorder_busy);
  // Closes the channel and waits for the thread to finish what it holds.
  ~TranscriptionCoordinator() override;
  TranscriptionCoordinator(const TranscriptionCoordinator&) = delete;
  TranscriptionCoordinator& operator=(const TranscriptionCoordinator&) = delete;

  bool coordinator_send_input(std::string_view binding_id, std::string_view hotkey, bool is_pressed,
                              bool push_to_talk) override;
  bool recording_in_progress() const override { return recorder_busy_(); }
  bool send_cancel(bool recording_was_active);
  bool notify_processing_finished();

  // The stage once every message sent before this call has been handled;
  // nothing when the thread has ended.
  std::optional<CoordinatorStage> settled_stage();
  // Told after each hotkey event, cancellation or end of processing has been
  // handled (stage queries change nothing and are not told).
  ChangeNotice& changes() { return *changes_; }

 private:
  struct StageQuery {
    std::shared_ptr<ReplySender<CoordinatorStage>> reply;
  };
  using Message = std::variant<CoordinatorCommand, StageQuery>;

  TranscriptionCoordinator(Sender<Message> sender, std::function<bool()> recorder_busy)
      : sender_(std::move(sender)), recorder_busy_(std::move(recorder_busy)) {}
  bool send(Message message);

  Sender<Message> sender_;
  std::function<bool()> recorder_busy_;
  // Shared with the thread, which may outlive the handle when it drops the
  // last one itself.
  std::shared_ptr<ChangeNotice> changes_ = std::make_shared<ChangeNotice>();
  Thread thread_;
};


}  // namespace murmex::dictation
