#include "common/clock.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/thread.h"

namespace murmex {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, TimeMovesOnlyWithAdvance) {
  ManualClock clock(Clock::WallTime(std::chrono::seconds(1'000)));
  const auto start = clock.now();
  EXPECT_GT(start.time_since_epoch(), 1h);  // far from a "never" zero time point
  EXPECT_EQ(clock.wall_now(), Clock::WallTime(std::chrono::seconds(1'000)));
  EXPECT_EQ(clock.now(), start);

  clock.advance(1500ms);
  EXPECT_EQ(clock.now() - start, 1500ms);
  EXPECT_EQ(clock.wall_now(), Clock::WallTime(std::chrono::milliseconds(1'001'500)));
  clock.advance(-5s);  // never backwards
  EXPECT_EQ(clock.now() - start, 1500ms);
}

TEST(ManualClock, AdvanceRunsDueTimersInDueOrderAtTheirOwnTime) {
  ManualClock clock;
  const auto start = clock.now();
  std::vector<std::string> ran;
  auto record = [&](std::string name) {
    return [&, name] { ran.push_back(name + "@" + std::to_string((clock.now() - start) / 1ms)); };
  };
  clock.schedule(30ms, record("c"));
  clock.schedule(10ms, record("a"));
  clock.schedule(20ms, record("b1"));
  clock.schedule(20ms, record("b2"));  // same due time: scheduling order
  clock.schedule(0ms, record("zero"));
  clock.schedule(100ms, record("late"));
  EXPECT_TRUE(ran.empty());  // never inline

  clock.advance(30ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"zero@0", "a@10", "b1@20", "b2@20", "c@30"}));
  EXPECT_EQ(clock.pending_timers(), 1u);
  EXPECT_EQ(clock.now() - start, 30ms);

  clock.advance(69ms);
  EXPECT_EQ(ran.size(), 5u);
  clock.advance(1ms);
  EXPECT_EQ(ran.back(), "late@100");
  EXPECT_EQ(clock.pending_timers(), 0u);
}

TEST(ManualClock, TimersScheduledByCallbacksRunWithinTheSameAdvance) {
  ManualClock clock;
  const auto start = clock.now();
  std::vector<long> ran_at;
  std::function<void()> tick = [&] {
    ran_at.push_back((clock.now() - start) / 1ms);
    if (ran_at.size() < 5) clock.schedule(10ms, tick);
  };
  clock.schedule(10ms, tick);
  clock.advance(35ms);
  EXPECT_EQ(ran_at, (std::vector<long>{10, 20, 30}));
  clock.advance(1h);
  EXPECT_EQ(ran_at, (std::vector<long>{10, 20, 30, 40, 50}));
}

TEST(ManualClock, CancelStopsOnlyATimerThatHasNotRun) {
  ManualClock clock;
  int runs = 0;
  const auto kept = clock.schedule(10ms, [&] { ++runs; });
  const auto cancelled = clock.schedule(10ms, [&] { runs += 100; });
  EXPECT_TRUE(clock.cancel(cancelled));
  EXPECT_FALSE(clock.cancel(cancelled));
  clock.advance(10ms);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(clock.cancel(kept));  // already ran
  EXPECT_FALSE(clock.cancel(987654));
}

TEST(ManualClock, HandedOverTimerIsCancellableUntilItsJobStarts) {
  ManualClock clock;
  // A dispatch that passes its jobs to the test, which decides when (and
  // whether) each one runs.
  auto [jobs_tx, jobs_rx] = channel<std::function<void()>>();
  const Clock::Dispatch hold = [tx = jobs_tx](std::function<void()> job) { tx.send(std::move(job)); };
  std::atomic<int> runs{0};
  const auto waiting = clock.schedule_via(hold, 10ms, [&] { runs += 1; });
  const auto started = clock.schedule_via(hold, 10ms, [&] { runs += 10; });
  const auto dropped = clock.schedule_via(hold, 10ms, [&] { runs += 100; });
  std::atomic<bool> late_cancel{true};
  clock.schedule_via(hold, 10ms, [&] { late_cancel = clock.cancel(started); });
  // advance() returns only once every job it handed over has ended.
  auto advancer = spawn_named("advancer", [&clock] { clock.advance(10ms); });
  ASSERT_TRUE(advancer.ok());
  std::vector<std::function<void()>> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back(*jobs_rx.recv());

  EXPECT_TRUE(clock.cancel(waiting));  // handed over, not started: stopped
  jobs[0]();
  jobs[1]();
  EXPECT_FALSE(clock.cancel(started));  // already ran
  jobs[3]();
  EXPECT_FALSE(late_cancel);  // from another callback, after it ran
  jobs[2] = nullptr;  // a dispatch may drop a job unrun
  EXPECT_FALSE(clock.cancel(dropped));
  jobs.clear();
  ASSERT_TRUE(advancer->join().ok());
  EXPECT_EQ(runs, 10);
}

TEST(ManualClock, ThrowingCallbackIsLoggedAndLaterTimersStillRun) {
  log::ScopedCapture capture;
  ManualClock clock;
  bool later_ran = false;
  clock.schedule(1ms, [] { throw std::runtime_error("bad timer"); });
  clock.schedule(2ms, [&] { later_ran = true; });
  clock.advance(2ms);
  EXPECT_TRUE(later_ran);
  auto records = capture->find("timer callback panicked: bad timer");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Error);
}

TEST(ManualClock, SleepForBlocksUntilAnotherThreadAdvancesFarEnough) {
  ManualClock clock;
  EXPECT_EQ(clock.sleepers(), 0u);
  clock.sleep_for(0ms);  // returns at once

  auto [tx, rx] = channel<int>();
  auto sleeper = spawn_named("sleeper", [&clock, tx = std::move(tx)] {
    clock.sleep_for(100ms);
    tx.send(1);
  });
  ASSERT_TRUE(sleeper.ok());
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(99ms);
  // Still asleep: nothing sent, and the thread is still counted.
  EXPECT_EQ(rx.try_recv().second, RecvError::Empty);
  EXPECT_EQ(clock.sleepers(), 1u);
  clock.advance(1ms);
  EXPECT_EQ(rx.recv(), 1);
  ASSERT_TRUE(sleeper->join().ok());
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, WaitForSleepersSeesTheNextSleepNotTheOneThatEnded) {
  // A thread that sleeps in slices: once time has passed a slice's end, that
  // slice no longer counts, so waiting for a sleeper waits for the next slice
  // (whose end is set from the new time) and advancing by one slice ends it.
  ManualClock clock;
  constexpr int kSlices = 200;
  std::atomic<bool> give_up{false};
  auto [tx, rx] = channel<int>();
  auto sleeper = spawn_named("slices", [&clock, &give_up, tx = std::move(tx)] {
    for (int i = 0; i < kSlices && !give_up; ++i) clock.sleep_for(1ms);
    tx.send(1);
  });
  ASSERT_TRUE(sleeper.ok());
  for (int i = 0; i < kSlices; ++i) {
    EXPECT_TRUE(clock.wait_for_sleepers(1, 1s)) << "slice " << i;
    clock.advance(1ms);
  }
  // Without a slice lost, the thread is done by now.
  EXPECT_EQ(rx.recv_timeout(1s).first, 1);
  give_up = true;
  clock.advance(1h);
  ASSERT_TRUE(sleeper->join().ok());
}

TEST(ManualClock, WaitForTimersSeesATimerScheduledOnAnotherThread) {
  ManualClock clock;
  auto [tx, rx] = channel<int>();
  auto scheduler = spawn_named("scheduler", [&clock, tx = std::move(tx)]() mutable {
    clock.schedule(5s, [tx = std::move(tx)] { tx.send(5); });
  });
  ASSERT_TRUE(scheduler.ok());
  ASSERT_TRUE(clock.wait_for_timers(1));
  clock.advance(5s);
  EXPECT_EQ(rx.try_recv().first, 5);
  ASSERT_TRUE(scheduler->join().ok());
  // The safety limit reports a wait that never came true.
  EXPECT_FALSE(clock.wait_for_sleepers(1, 1ms));
}

TEST(SystemClock, TimerRunsOnTheNamedTimerThread) {
  auto clock = system_clock();
  EXPECT_EQ(clock.get(), system_clock().get());
  auto [tx, rx] = channel<std::string>();
  const auto before = clock->now();
  clock->schedule(2ms, [&clock, before, tx = std::move(tx)] {
    tx.send(current_thread_name());
    tx.send(clock->now() - before >= 2ms ? "not early" : "early");
  });
  EXPECT_EQ(rx.recv(), "murmex-timer");
  EXPECT_EQ(rx.recv(), "not early");
}

TEST(SystemClock, CancelledTimerNeverRuns) {
  auto clock = system_clock();
  auto [tx, rx] = channel<int>();
  const auto id = clock->schedule(1h, [tx = tx] { tx.send(1); });
  EXPECT_TRUE(clock->cancel(id));
  EXPECT_FALSE(clock->cancel(id));
  // A far "never" delay must not overflow into the past.
  const auto never = clock->schedule(Clock::Duration::max(), [tx = tx] { tx.send(2); });
  // A later timer on the same thread shows the earlier ones did not fire.
  clock->schedule(1ms, [tx = std::move(tx)] { tx.send(3); });
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.try_recv().second, RecvError::Empty);
  EXPECT_TRUE(clock->cancel(never));
  // All senders are gone with the cancelled callbacks.
  EXPECT_EQ(rx.recv(), std::nullopt);
}

}  // namespace
}  // namespace murmex
