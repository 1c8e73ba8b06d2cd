#include "dictation/coordinator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "common/testing/log_capture.h"
#include "dictation/testing/dictation_app.h"

namespace murmex::dictation {
namespace {

using namespace std::chrono_literals;
using test_support::DictationApp;
using Kind = CoordinatorStage::Kind;

// A dictation row that journals its calls; its start begins a recording
// unless the recorder is told to refuse, and can be made to throw.
class StubAction final : public shortcuts::ShortcutAction {
 public:
  StubAction(DictationApp& t) : t_(t) {}
  void start(const AppHandle&, std::string_view id, std::string_view hotkey) override {
    t_.journal->add("start:" + std::string(id) + ":" + std::string(hotkey));
    if (throw_on_start) throw std::runtime_error("start broke");
    if (begins_recording) t_.recording->busy.store(true);
  }
  void stop(const AppHandle&, std::string_view id, std::string_view) override {
    t_.journal->add("stop:" + std::string(id));
    if (throw_on_stop) throw std::runtime_error("stop broke");
  }
  std::atomic<bool> begins_recording{true};
  std::atomic<bool> throw_on_start{false};
  std::atomic<bool> throw_on_stop{false};

 private:
  DictationApp& t_;
};

struct Rig {
  DictationApp t;
  std::shared_ptr<StubAction> action = std::make_shared<StubAction>(t);
  shortcuts::ActionTable table() {
    return shortcuts::ActionTable({{"transcribe", action}, {"transcribe_with_post_process", action}});
  }
  std::function<bool()> busy() {
    return [rec = t.recording] { return rec->recording_in_progress(); };
  }
};

// One message after a pause on the manual clock.
struct Step {
  Clock::Duration after;
  CoordinatorCommand message;
};

CoordinatorCommand press(std::string id, bool ptt) { return CoordinatorInput{std::move(id), "hk", true, ptt}; }
CoordinatorCommand release(std::string id, bool ptt) { return CoordinatorInput{std::move(id), "hk", false, ptt}; }
CoordinatorCommand cancel(bool was_active) { return CoordinatorCancel{was_active}; }

const std::string T = "transcribe";
const std::string P = "transcribe_with_post_process";

struct Case {
  const char* name;
  std::vector<Step> steps;
  bool start_begins_recording;
  std::vector<std::string> calls;  // start/stop calls, in order
  CoordinatorStage stage;
};

TEST(CoordinatorMachine, TransitionTable) {
  const auto nanos = [](long long n) { return Clock::Duration(std::chrono::nanoseconds(n)); };
  const std::vector<Case> cases = {
      // push-to-talk
      {"ptt press starts, release stops", {{1s, press(T, true)}, {1s, release(T, true)}}, true,
       {"start:transcribe:hk", "stop:transcribe"}, CoordinatorStage::processing()},
      {"ptt press while recording is ignored", {{1s, press(T, true)}, {1s, press(T, true)}}, true,
       {"start:transcribe:hk"}, CoordinatorStage::recording(T)},
      {"ptt release of the other binding keeps recording", {{1s, press(T, true)}, {1s, release(P, true)}}, true,
       {"start:transcribe:hk"}, CoordinatorStage::recording(T)},
      {"ptt press while processing is ignored",
       {{1s, press(T, true)}, {1s, release(T, true)}, {1s, press(T, true)}}, true,
       {"start:transcribe:hk", "stop:transcribe"}, CoordinatorStage::processing()},
      {"ptt release in idle does nothing", {{1s, release(T, true)}}, true, {}, CoordinatorStage::idle()},
      {"ptt start that records nothing stays idle", {{1s, press(T, true)}, {1s, release(T, true)}}, false,
       {"start:transcribe:hk"}, CoordinatorStage::idle()},
      {"release in toggle mode after a ptt start keeps recording", {{1s, press(T, true)}, {1s, release(T, false)}},
       true, {"start:transcribe:hk"}, CoordinatorStage::recording(T)},
      // toggle
      {"toggle press starts, second press stops", {{1s, press(T, false)}, {1s, press(T, false)}}, true,
       {"start:transcribe:hk", "stop:transcribe"}, CoordinatorStage::processing()},
      {"toggle release never stops", {{1s, press(T, false)}, {1s, release(T, false)}}, true,
       {"start:transcribe:hk"}, CoordinatorStage::recording(T)},
      {"toggle press of the other binding is busy", {{1s, press(T, false)}, {1s, press(P, false)}}, true,
       {"start:transcribe:hk"}, CoordinatorStage::recording(T)},
      {"toggle press while processing is busy",
       {{1s, press(T, false)}, {1s, press(T, false)}, {1s, press(P, false)}}, true,
       {"start:transcribe:hk", "stop:transcribe"}, CoordinatorStage::processing()},
      {"toggle start that records nothing retries on the next press", {{1s, press(T, false)}, {1s, press(T, false)}},
       false, {"start:transcribe:hk", "start:transcribe:hk"}, CoordinatorStage::idle()},
      // debounce, measured from the last accepted press only
      {"press 29.999 ms after the last accepted one is debounced",
       {{1s, press(T, false)}, {nanos(29'999'999), press(T, false)}}, true, {"start:transcribe:hk"},
       CoordinatorStage::recording(T)},
      {"press 30.000 ms after the last accepted one is accepted",
       {{1s, press(T, false)}, {nanos(30'000'000), press(T, false)}}, true,
       {"start:transcribe:hk", "stop:transcribe"}, CoordinatorStage::processing()},
      {"a debounced press does not move the last accepted press",
       {{1s, press(T, false)}, {20ms, press(T, false)}, {25ms, press(T, false)}}, true,
       {"start:transcribe:hk", "stop:transcribe"}, CoordinatorStage::processing()},
      {"a press ignored as busy still moves the last accepted press",
       {{1s, press(T, false)}, {1s, press(P, false)}, {10ms, press(T, false)}}, true, {"start:transcribe:hk"},
       CoordinatorStage::recording(T)},
      {"releases are never debounced", {{1s, press(T, true)}, {1ms, release(T, true)}}, true,
       {"start:transcribe:hk", "stop:transcribe"}, CoordinatorStage::processing()},
      // cancel in each stage
      {"cancel in idle stays idle", {{1s, cancel(false)}}, true, {}, CoordinatorStage::idle()},
      {"cancel in idle with a recording that was active", {{1s, cancel(true)}}, true, {}, CoordinatorStage::idle()},
      {"cancel while recording goes idle", {{1s, press(T, false)}, {1s, cancel(true)}}, true,
       {"start:transcribe:hk"}, CoordinatorStage::idle()},
      {"cancel while processing keeps processing",
       {{1s, press(T, false)}, {1s, press(T, false)}, {1s, cancel(false)}, {1s, press(T, false)}}, true,
       {"start:transcribe:hk", "stop:transcribe"}, CoordinatorStage::processing()},
      // end of processing
      {"processing finished returns to idle and the next press starts",
       {{1s, press(T, false)}, {1s, press(T, false)}, {1s, ProcessingFinished{}}, {1s, press(P, false)}}, true,
       {"start:transcribe:hk", "stop:transcribe", "start:transcribe_with_post_process:hk"},
       CoordinatorStage::recording(P)},
      {"processing finished in idle stays idle", {{1s, ProcessingFinished{}}}, true, {}, CoordinatorStage::idle()},
      {"processing finished while recording goes idle", {{1s, press(T, false)}, {1s, ProcessingFinished{}}}, true,
       {"start:transcribe:hk"}, CoordinatorStage::idle()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.action->begins_recording = c.start_begins_recording;
    CoordinatorMachine machine(*rig.t.app, rig.table(), rig.busy());
    for (const auto& step : c.steps) {
      rig.t.clock->advance(step.after);
      // What the canceller did to the recorder before it sent Cancel.
      if (std::holds_alternative<CoordinatorCancel>(step.message)) rig.t.recording->busy = false;
      machine.handle(step.message);
    }
    EXPECT_EQ(rig.t.journal->lines(), c.calls);
    EXPECT_EQ(machine.stage(), c.stage);
  }
}

TEST(CoordinatorMachine, LogsDebounceBusyAndMissingRows) {
  log::ScopedCapture logs;
  Rig rig;
  CoordinatorMachine machine(*rig.t.app, shortcuts::ActionTable({{"transcribe", rig.action}}), rig.busy());
  rig.t.clock->advance(1s);
  machine.handle(press(P, false));  // no row: warned, stage unchanged
  rig.t.clock->advance(1s);
  machine.handle(press(T, false));
  rig.t.clock->advance(5ms);
  machine.handle(press(T, false));
  rig.t.clock->advance(1s);
  machine.handle(press(P, false));
  EXPECT_EQ(logs->count("No action in ACTION_MAP for 'transcribe_with_post_process'"), 1u);
  EXPECT_EQ(logs->count("Debounced press for 'transcribe'"), 1u);
  EXPECT_EQ(logs->count("Ignoring press for 'transcribe_with_post_process': pipeline busy"), 1u);
  EXPECT_EQ(machine.stage(), CoordinatorStage::recording(T));
}

TEST(CoordinatorMachine, AThrowingActionNeverLeavesTheHotkeysDead) {
  Rig rig;
  CoordinatorMachine machine(*rig.t.app, rig.table(), rig.busy());
  // A start that throws before recording: idle, and the next press starts again.
  rig.action->throw_on_start = true;
  rig.t.clock->advance(1s);
  machine.handle(press(T, false));
  EXPECT_EQ(machine.stage(), CoordinatorStage::idle());
  rig.action->throw_on_start = false;
  rig.t.clock->advance(1s);
  machine.handle(press(T, false));
  EXPECT_EQ(machine.stage(), CoordinatorStage::recording(T));
  // A stop that throws with the recorder still running: the same binding can stop again.
  rig.action->throw_on_stop = true;
  rig.t.clock->advance(1s);
  machine.handle(press(T, false));
  EXPECT_EQ(machine.stage(), CoordinatorStage::recording(T));
  // ...and with the recorder gone it is idle, not waiting for a stop task that never ran.
  rig.t.recording->busy = false;
  rig.t.clock->advance(1s);
  machine.handle(press(T, false));
  EXPECT_EQ(machine.stage(), CoordinatorStage::idle());
}

TEST(TranscriptionCoordinator, RunsMessagesInOrderOnItsThreadAndSurvivesFailures) {
  log::ScopedCapture logs;
  Rig rig;
  auto created = TranscriptionCoordinator::create(*rig.t.app, rig.table(), rig.busy());
  ASSERT_TRUE(created.ok());
  auto coordinator = std::move(created).value();
  rig.action->throw_on_start = true;
  rig.t.clock->advance(1s);
  ASSERT_TRUE(coordinator->coordinator_send_input(T, "hk", true, false));
  EXPECT_EQ(coordinator->settled_stage(), CoordinatorStage::idle());
  EXPECT_EQ(logs->starting_with("Start for 'transcribe' failed: ").size(), 1u);

  rig.action->throw_on_start = false;
  rig.t.clock->advance(1s);
  coordinator->coordinator_send_input(T, "hk", true, false);
  EXPECT_EQ(coordinator->settled_stage(), CoordinatorStage::recording(T));
  EXPECT_TRUE(coordinator->recording_in_progress());
  rig.t.clock->advance(1s);
  coordinator->coordinator_send_input(T, "CLI", true, false);
  coordinator->send_cancel(false);
  EXPECT_EQ(coordinator->settled_stage(), CoordinatorStage::processing());
  coordinator->notify_processing_finished();
  EXPECT_EQ(coordinator->settled_stage(), CoordinatorStage::idle());
  coordinator.reset();
  EXPECT_TRUE(logs->wait_for("Transcription coordinator exited", 1));
}

TEST(TranscriptionCoordinator, TellsWatchersOfEachHandledMessageButNotOfStageQueries) {
  Rig rig;
  auto coordinator = TranscriptionCoordinator::create(*rig.t.app, rig.table(), rig.busy()).value();
  std::atomic<int> told = 0;
  coordinator->changes().watch([&] { ++told; });
  // A waiter asks for the stage at every change: were a query a change, it
  // would wake itself forever.
  EXPECT_EQ(coordinator->settled_stage(), CoordinatorStage::idle());
  EXPECT_EQ(told.load(), 0);
  rig.t.clock->advance(1s);
  coordinator->coordinator_send_input(T, "hk", true, false);
  EXPECT_EQ(coordinator->settled_stage(), CoordinatorStage::recording(T));
  EXPECT_EQ(told.load(), 1);
  coordinator->send_cancel(true);
  coordinator->notify_processing_finished();
  EXPECT_EQ(coordinator->settled_stage(), CoordinatorStage::idle());
  EXPECT_EQ(told.load(), 3);
}

}  // namespace
}  // namespace murmex::dictation
