#include "dictation/actions.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "dictation/coordinator.h"
#include "dictation/testing/dictation_app.h"
#include "settings/settings_service.h"

namespace murmex::dictation {
namespace {

using namespace std::chrono_literals;
using test_support::DictationApp;

// The dictation flow as start-up wires it: the coordinator over this folder's
// table, which the table's services reach through their link.
struct Flow {
  Flow() {
    t.settings([](settings::AppSettings& s) { s.audio_feedback = false; });
    auto created = TranscriptionCoordinator::create(*t.app, dictation_action_table(t.services),
                                                    [rec = t.recording] { return rec->recording_in_progress(); });
    coordinator = std::move(created).value();
    t.services->coordinator->set(coordinator);
  }
  CoordinatorStage press(std::string_view binding_id) {
    t.clock->advance(1s);
    coordinator->coordinator_send_input(binding_id, "hk", true, false);
    return *coordinator->settled_stage();
  }
  DictationApp t;
  std::shared_ptr<TranscriptionCoordinator> coordinator;
};

TEST(CancelCurrentOperation, StopsEverythingAndReturnsTheCoordinatorToIdle) {
  log::ScopedCapture logs;
  Flow f;
  ASSERT_EQ(f.press("transcribe"), CoordinatorStage::recording("transcribe"));
  ASSERT_TRUE(f.t.journal->wait_for("ensure_recorder"));  // the start's warm-up thread
  f.t.journal->clear();
  cancel_current_operation(*f.t.services);
  EXPECT_EQ(f.coordinator->settled_stage(), CoordinatorStage::idle());
  EXPECT_EQ(f.t.journal->lines(),
            (std::vector<std::string>{"cancel_hotkey:unregister", "cancel_recording", "stream:cancel", "tray:idle",
                                      "overlay:hide", "unload_check:cancellation"}));
  EXPECT_EQ(f.t.recording->generation, 1u);
  EXPECT_EQ(logs->count("Initiating operation cancellation..."), 1u);
  EXPECT_EQ(logs->count("Operation cancellation completed - returned to idle state"), 1u);

  // While a stop task runs, the coordinator waits for its end.
  ASSERT_EQ(f.press("transcribe"), CoordinatorStage::recording("transcribe"));
  ASSERT_EQ(f.press("transcribe"), CoordinatorStage::processing());
  EXPECT_EQ(f.t.stop_task->spawned().back().stop_generation, 1u);
  cancel_current_operation(*f.t.services);
  EXPECT_EQ(f.coordinator->settled_stage(), CoordinatorStage::processing());
  EXPECT_EQ(f.t.recording->generation, 2u);  // the running stop task sees it was cancelled
  f.coordinator->notify_processing_finished();
  EXPECT_EQ(f.press("transcribe_with_post_process"), CoordinatorStage::recording("transcribe_with_post_process"));
}

TEST(CancelCurrentOperation, WorksWithoutACoordinator) {
  DictationApp t;
  cancel_current_operation(*t.services);
  EXPECT_TRUE(t.journal->contains("unload_check:cancellation"));
}

TEST(SecondLaunch, ForwardsTheFirstRequestItFinds) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> calls;
    CoordinatorStage stage;
  };
  const std::string prog = "murmex.exe";
  const std::vector<Case> cases = {
      {{prog}, {"main_window"}, CoordinatorStage::idle()},
      {{prog, "--cancel", "--toggle-transcription"}, {"start_recording:transcribe:1"},
       CoordinatorStage::recording("transcribe")},
      {{prog, "--toggle-post-process", "--cancel"}, {"start_recording:transcribe_with_post_process:1"},
       CoordinatorStage::recording("transcribe_with_post_process")},
      // A lone argument is offered as a link; the deep-link handling refuses what is none.
      {{prog, "--cancel"}, {"deep_link:--cancel", "cancel_recording"}, CoordinatorStage::idle()},
      {{prog, "murmex://import?x=1"}, {"deep_link:murmex://import?x=1", "main_window"}, CoordinatorStage::idle()},
      {{prog, "murmex://import?x=1", "--toggle-transcription"}, {"start_recording:transcribe:1"},
       CoordinatorStage::recording("transcribe")},
      {{prog, "--Cancel", "--toggle-transcription=1"}, {"main_window"}, CoordinatorStage::idle()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Flow f;
    handle_second_instance(*f.t.app, *f.t.services, c.args, "/");
    EXPECT_EQ(f.coordinator->settled_stage(), c.stage);
    std::vector<std::string> calls;
    for (auto& line : f.t.journal->lines())
      if (line.rfind("start_recording", 0) == 0 || line.rfind("cancel_recording", 0) == 0 ||
          line.rfind("deep_link", 0) == 0 || line == "main_window")
        calls.push_back(line);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(SecondLaunch, TogglesTwiceToStartAndStopWhateverThePushToTalkSetting) {
  Flow f;
  f.t.settings([](settings::AppSettings& s) { s.push_to_talk = true; });
  handle_second_instance(*f.t.app, *f.t.services, {"murmex", "--toggle-transcription"}, "/");
  EXPECT_EQ(f.coordinator->settled_stage(), CoordinatorStage::recording("transcribe"));
  f.t.clock->advance(1s);
  handle_second_instance(*f.t.app, *f.t.services, {"murmex", "--toggle-transcription"}, "/");
  EXPECT_EQ(f.coordinator->settled_stage(), CoordinatorStage::processing());
}

TEST(SecondLaunch, WarnsWithoutACoordinator) {
  log::ScopedCapture logs;
  DictationApp t;
  handle_second_instance(*t.app, *t.services, {"murmex", "--toggle-transcription"}, "/");
  EXPECT_EQ(logs->count("TranscriptionCoordinator not initialized"), 1u);
  EXPECT_EQ(t.journal->lines(), std::vector<std::string>{"deep_link:--toggle-transcription"});
}

TEST(ActionTable, TestRowLogsAndAFailingRowLeavesTheHotkeyWorking) {
  log::ScopedCapture logs;
  DictationApp t;
  const auto table = dictation_action_table(t.services);
  for (const char* id : {"transcribe", "transcribe_with_post_process", "cancel", "test"})
    EXPECT_NE(table.find(id), nullptr) << id;
  table.find("test")->start(*t.app, "test", "F9");
  table.find("test")->stop(*t.app, "test", "F9");
  EXPECT_EQ(logs->starting_with("Shortcut ID 'test': Started - F9 (App: ").size(), 1u);
  EXPECT_EQ(logs->starting_with("Shortcut ID 'test': Stopped - F9 (App: ").size(), 1u);

  t.recording->throw_on_cancel = true;
  EXPECT_NO_THROW(table.find("cancel")->start(*t.app, "cancel", "Escape"));
  EXPECT_EQ(logs->starting_with("Action 'cancel' failed on press: ").size(), 1u);
  t.recording->throw_on_cancel = false;
  table.find("cancel")->start(*t.app, "cancel", "Escape");
  EXPECT_EQ(logs->count("Operation cancellation completed - returned to idle state"), 1u);
}

}  // namespace
}  // namespace murmex::dictation
