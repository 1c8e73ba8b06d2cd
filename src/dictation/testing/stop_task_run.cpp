#include "dictation/testing/stop_task_run.h"

#include <chrono>

#include <gtest/gtest.h>

#include "common/channel.h"

namespace murmex::dictation::test_support {

void run_stop_task(const StopTaskServices& services, StopTaskInputs inputs) {
  // A share of the history of this run alone: only the task holds it (its
  // paste job and WAV writer do not), so the share's end is the task's.
  auto [ended, ended_receiver] = oneshot<bool>();
  auto ran = std::make_shared<ReplySender<bool>>(std::move(ended));
  StopTaskServices run = services;
  run.history = std::shared_ptr<history::HistoryManager>(
      services.history.get(), [kept = services.history, ran](history::HistoryManager*) { ran->send(true); });
  make_stop_task_launcher(std::move(run))->spawn(std::move(inputs));
  ASSERT_TRUE(ended_receiver.recv_timeout(std::chrono::seconds(60)).first) << "the stop task did not end";
}

}  // namespace murmex::dictation::test_support
