#include "common/runtime.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/thread.h"

namespace murmex {
namespace {

using namespace std::chrono_literals;

// A gate tasks can block on until the test opens it.
class Gate {
 public:
  Gate() : pair_(channel<int>()) {}
  void wait() { (void)pair_.second.recv(); }  // no value is ever sent
  void open() { pair_.first = Sender<int>(); }
 private:
  std::pair<Sender<int>, Receiver<int>> pair_;
};

TEST(Runtime, SpawnReturnsTheValueOnAWorkerThread) {
  Runtime rt({.worker_threads = 2, .max_blocking_threads = 2});
  auto task = rt.spawn([] { return current_thread_name(); });
  auto name = task.wait();
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_EQ(*name, "murmex-runtime-worker");
  EXPECT_FALSE(task.valid());
  auto again = task.wait();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "the task's result was already taken");

  auto blocking = rt.spawn_blocking([] { return current_thread_name(); });
  EXPECT_EQ(blocking.wait().value(), "murmex-runtime-blocking");

  int side_effect = 0;
  Task<void> done = rt.spawn([&] { side_effect = 3; });
  EXPECT_TRUE(done.wait().ok());
  EXPECT_EQ(side_effect, 3);
}

TEST(Runtime, ExceptionIsLoggedAndReportedToTheHandle) {
  Runtime rt;
  struct Case {
    std::function<int()> body;
    std::string text;
  };
  const Case cases[] = {
      {[]() -> int { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {[]() -> int { throw 5; }, "unknown exception"},
  };
  for (const auto& c : cases) {
    log::ScopedCapture capture;
    for (bool blocking : {false, true}) {
      capture->clear();
      auto result = (blocking ? rt.spawn_blocking(c.body) : rt.spawn(c.body)).wait();
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.text);
      auto records = capture->find("task panicked: " + c.text);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].level, log::Level::Error);
      EXPECT_EQ(records[0].target, "murmex::runtime");
    }
  }
  // The pools survive a failed task.
  EXPECT_EQ(rt.spawn([] { return 1; }).wait().value(), 1);
  EXPECT_EQ(rt.spawn_blocking([] { return 2; }).wait().value(), 2);
}

TEST(Runtime, ResultOfAnOperationStaysDistinctFromATaskFailure) {
  Runtime rt;
  auto task = rt.spawn_blocking([]() -> Result<int> { return make_error("checksum mismatch"); });
  auto outer = task.wait();
  ASSERT_TRUE(outer.ok());  // the task itself ended normally
  ASSERT_FALSE(outer->ok());
  EXPECT_EQ(outer->error(), "checksum mismatch");
}

TEST(Runtime, WaitForTimesOutWhileTheTaskRuns) {
  Runtime rt;
  Gate gate;
  auto task = rt.spawn_blocking([&] {
    gate.wait();
    return 9;
  });
  EXPECT_EQ(task.wait_for(1ms), std::nullopt);
  EXPECT_TRUE(task.valid());
  gate.open();
  auto result = task.wait_for(1h);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value(), 9);
}

TEST(Runtime, WorkersAreAFixedPoolAndQueuedTasksWait) {
  Runtime rt({.worker_threads = 2, .max_blocking_threads = 4});
  Gate gate;
  std::atomic<int> started{0};
  std::vector<Task<void>> tasks;
  for (int i = 0; i < 5; ++i) tasks.push_back(rt.spawn([&] {
    ++started;
    gate.wait();
  }));
  // With two workers busy, the others cannot start; a blocking job still can.
  EXPECT_EQ(rt.spawn_blocking([] { return 1; }).wait().value(), 1);
  EXPECT_EQ(tasks[4].wait_for(1ms), std::nullopt);
  EXPECT_LE(started.load(), 2);
  gate.open();
  for (auto& task : tasks) EXPECT_TRUE(task.wait().ok());
  EXPECT_EQ(started.load(), 5);
}

TEST(Runtime, BlockingPoolGrowsForConcurrentBlockersUpToItsLimit) {
  // Four jobs that each wait for all four to arrive can only finish when the
  // pool runs them side by side.
  constexpr int kJobs = 4;
  Runtime rt({.worker_threads = 1, .max_blocking_threads = kJobs});
  auto [arrived_tx, arrived_rx] = channel<std::thread::id>();
  std::vector<Gate> gates(kJobs);
  std::vector<Task<void>> jobs;
  for (int i = 0; i < kJobs; ++i) {
    jobs.push_back(rt.spawn_blocking([&gates, i, tx = arrived_tx] {
      tx.send(std::this_thread::get_id());
      gates[i].wait();
    }));
  }
  std::set<std::thread::id> threads;
  for (int i = 0; i < kJobs; ++i) threads.insert(*arrived_rx.recv());
  EXPECT_EQ(threads.size(), static_cast<std::size_t>(kJobs));

  // At the limit, one more job queues until a thread is free.
  auto extra = rt.spawn_blocking([] { return std::this_thread::get_id(); });
  EXPECT_EQ(extra.wait_for(1ms), std::nullopt);
  gates[0].open();
  auto extra_thread = extra.wait();
  EXPECT_EQ(threads.count(extra_thread.value()), 1u);
  for (auto& gate : gates) gate.open();
  for (auto& job : jobs) EXPECT_TRUE(job.wait().ok());
}

// Sized for more after work queued at the old limit: the queued blockers
// start at once, side by side, without waiting for the one that runs.
TEST(Runtime, SizingForMoreStartsTheWorkQueuedAtTheOldLimit) {
  constexpr int kJobs = 3;
  Runtime rt({.worker_threads = 1, .max_blocking_threads = 1});
  EXPECT_EQ(rt.size(), (RuntimeNeeds{1, 1}));
  auto [arrived_tx, arrived_rx] = channel<int>();
  std::vector<Gate> gates(kJobs);
  std::vector<Task<void>> jobs;
  for (int i = 0; i < kJobs; ++i) {
    jobs.push_back(rt.spawn_blocking([&gates, i, tx = arrived_tx] {
      tx.send(i);
      gates[i].wait();
    }));
  }
  EXPECT_EQ(arrived_rx.recv(), 0);
  EXPECT_EQ(arrived_rx.recv_timeout(1ms).first, std::nullopt) << "a second blocker ran past the limit of one";

  rt.size_for({.workers = 2, .blocking = kJobs});
  EXPECT_EQ(rt.size(), (RuntimeNeeds{2, kJobs}));
  std::set<int> started;
  for (int i = 1; i < kJobs; ++i) started.insert(arrived_rx.recv().value());
  EXPECT_EQ(started, (std::set<int>{1, 2}));

  for (auto& gate : gates) gate.open();
  for (auto& job : jobs) EXPECT_TRUE(job.wait().ok());
}

TEST(Runtime, TaskCanAwaitBlockingWork) {
  Runtime rt({.worker_threads = 1, .max_blocking_threads = 1});
  auto task = rt.spawn([&rt] {
    auto digest = rt.spawn_blocking([] { return std::string("abc123"); }).wait();
    return digest.ok() ? "verified " + *digest : "failed: " + digest.error();
  });
  EXPECT_EQ(task.wait().value(), "verified abc123");
}

TEST(Runtime, ShutdownFinishesQueuedWorkThenRefusesNewWork) {
  auto rt = std::make_unique<Runtime>(RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 1});
  Gate gate;
  std::vector<int> order;  // touched only by the single worker, read after join
  auto first = rt->spawn([&] {
    gate.wait();
    order.push_back(1);
  });
  std::vector<Task<void>> queued;
  for (int i = 2; i <= 4; ++i) queued.push_back(rt->spawn([&order, i] { order.push_back(i); }));
  auto blocking = rt->spawn_blocking([] { return 5; });

  auto closer = spawn_named("closer", [&] { rt->shutdown(); });
  ASSERT_TRUE(closer.ok());
  // Open the gate only once shutdown has begun, which shows as refused work.
  while (rt->spawn_blocking([] {}).wait().ok()) std::this_thread::yield();
  gate.open();
  ASSERT_TRUE(closer->join().ok());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  for (auto& task : queued) EXPECT_TRUE(task.wait().ok());
  EXPECT_EQ(blocking.wait().value(), 5);

  auto captured = std::make_shared<int>(0);
  auto refused = rt->spawn([captured] { return 1; });
  auto result = refused.wait();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kTaskCancelled);
  EXPECT_EQ(captured.use_count(), 1);  // the refused work was dropped, not kept
  EXPECT_EQ(rt->spawn_blocking([] { return 1; }).wait().error(), kTaskCancelled);
  rt->shutdown();  // again: nothing to do
  rt.reset();
}

TEST(Runtime, TaskCapturesAreReleasedBeforeTheResultIsSeen) {
  Runtime rt;
  auto resource = std::make_shared<int>(1);
  auto task = rt.spawn([resource] { return *resource; });
  EXPECT_EQ(task.wait().value(), 1);
  EXPECT_EQ(resource.use_count(), 1);
}

TEST(Runtime, DroppedHandleStillRunsTheTask) {
  Runtime rt;
  auto [tx, rx] = channel<int>();
  rt.spawn([tx = std::move(tx)] { tx.send(11); });
  EXPECT_EQ(rx.recv(), 11);
}

// A task may hold the last owner of its runtime (a service that captured
// the program's handle); letting go there must neither deadlock nor free the
// pool the task still runs on.
TEST(Runtime, LastOwnerDroppedInsideItsOwnTaskEndsTheRuntime) {
  for (bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "blocking pool" : "workers");
    auto rt = std::make_shared<Runtime>(RuntimeOptions{1, 1});
    auto [go_tx, go_rx] = channel<int>();
    auto [done_tx, done_rx] = channel<int>();
    auto body = [owner = rt, go = std::move(go_rx), done = std::move(done_tx)]() mutable {
      (void)go.recv();
      owner.reset();
      done.send(1);
    };
    if (blocking)
      (void)rt->spawn_blocking(std::move(body));
    else
      (void)rt->spawn(std::move(body));
    rt.reset();
    go_tx.send(0);
    EXPECT_EQ(done_rx.recv(), 1);
  }
}

// A slow timer callback (it waits until a later timer has run) must not hold
// up that later timer, on a manual clock and on the real one.
TEST(PooledTimerClock, SlowCallbackDoesNotHoldUpAnotherDueTimer) {
  struct Case {
    const char* name;
    std::shared_ptr<ManualClock> manual;  // null: the system clock
  };
  const Case cases[] = {{"manual", std::make_shared<ManualClock>()}, {"system", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rt = std::make_shared<Runtime>(RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 4});
    PooledTimerClock clock(c.manual ? std::shared_ptr<Clock>(c.manual) : system_clock(), rt);
    auto [later_tx, later_rx] = channel<int>();
    auto [report_tx, report_rx] = channel<std::string>();
    auto later = std::make_shared<Receiver<int>>(std::move(later_rx));
    clock.schedule(1ms, [later, report_tx = report_tx] {
      // The limit only keeps a broken build from hanging.
      const bool saw_later = later->recv_timeout(10s).first.has_value();
      report_tx.send(current_thread_name() + (saw_later ? " saw the later timer" : " waited in vain"));
    });
    clock.schedule(2ms, [later_tx = std::move(later_tx), report_tx = std::move(report_tx)] {
      later_tx.send(1);
      report_tx.send(current_thread_name() + " ran");
    });
    if (c.manual) c.manual->advance(2ms);
    std::multiset<std::string> reports;
    for (int i = 0; i < 2; ++i) reports.insert(report_rx.recv().value_or("missing"));
    EXPECT_EQ(reports, (std::multiset<std::string>{"murmex-runtime-blocking ran",
                                                   "murmex-runtime-blocking saw the later timer"}));
  }
}

// Cancel racing the timer's start: whichever wins, a cancel() that returned
// true is never followed by the callback, and one that returned false is.
TEST(PooledTimerClock, CancelRacingTheStartEitherStopsTheCallbackOrLetsItRun) {
  auto rt = std::make_shared<Runtime>(RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 4});
  PooledTimerClock clock(system_clock(), rt);
  constexpr int kRounds = 300;
  std::vector<std::atomic<bool>> ran(kRounds);
  std::vector<bool> cancelled(kRounds);
  auto [done_tx, done_rx] = channel<int>();
  for (int i = 0; i < kRounds; ++i) {
    const auto id = clock.schedule(0ms, [&ran, i, done_tx = done_tx] {
      ran[i] = true;
      done_tx.send(i);
    });
    cancelled[i] = clock.cancel(id);
  }
  done_tx = Sender<int>();
  // Every callback that was not stopped ends, and then its sender is gone;
  // stopped ones drop theirs unrun, so the channel disconnects once all are over.
  std::set<int> finished;
  while (auto i = done_rx.recv()) finished.insert(*i);
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(ran[i].load(), !cancelled[i]) << "round " << i;
  EXPECT_EQ(finished.size(), static_cast<std::size_t>(std::count(cancelled.begin(), cancelled.end(), false)));
}

// With its runtime gone, a timer still runs: where it fell due.
TEST(PooledTimerClock, TimerRunsOnTheClockOnceTheRuntimeIsGone) {
  auto manual = std::make_shared<ManualClock>();
  auto rt = std::make_shared<Runtime>(RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 1});
  PooledTimerClock clock(manual, rt);
  std::vector<std::string> ran_on;
  clock.schedule(1ms, [&] { ran_on.push_back(current_thread_name()); });
  rt->shutdown();
  clock.schedule(1ms, [&] { ran_on.push_back(current_thread_name()); });
  rt.reset();
  auto advancer = spawn_named("advancer", [&manual] { manual->advance(1ms); });
  ASSERT_TRUE(advancer.ok());
  ASSERT_TRUE(advancer->join().ok());
  EXPECT_EQ(ran_on, (std::vector<std::string>{"advancer", "advancer"}));
}

}  // namespace
}  // namespace murmex
