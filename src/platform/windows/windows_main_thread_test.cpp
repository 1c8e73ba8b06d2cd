// The main thread's message loop and queue on the system's own message queue.
#include "platform/windows/windows_main_thread.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/thread.h"

namespace murmex::platform::windows {
namespace {

std::shared_ptr<MainThread> make_main() {
  auto made = MainThread::create();
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return made ? std::move(made).value() : nullptr;
}

TEST(WindowsMainThread, RunsPostedWorkInOrderAndCallsFromOtherThreadsOnTheMainThread) {
  auto main = make_main();
  ASSERT_TRUE(main);
  std::vector<std::string> ran;  // main thread only
  std::atomic<bool> call_ran_on_main{false};
  auto worker = spawn_named("test-poster", [&] {
    for (const char* name : {"one", "two", "three"}) ASSERT_TRUE(main->post([&ran, name] { ran.push_back(name); }));
    auto on_main = main->call<bool>([&] { return main->is_current(); });
    call_ran_on_main = on_main.value_or(false);
    main->request_exit(7);
  });
  ASSERT_TRUE(worker);
  EXPECT_EQ(main->run(), 7);
  ASSERT_TRUE(worker->join());
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(call_ran_on_main);
  // After the exit request the queue takes nothing more.
  EXPECT_FALSE(main->post([] {}));
}

TEST(WindowsMainThread, ACallOnTheMainThreadRunsAtOnceAndTheFirstExitCodeHolds) {
  auto main = make_main();
  ASSERT_TRUE(main);
  ASSERT_TRUE(main->is_current());
  // No loop runs yet: only running at once can answer.
  auto answer = main->call<int>([] { return 42; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 42);
  main->request_exit(3);
  main->request_exit(5);
  EXPECT_EQ(main->run(), 3);
}

TEST(WindowsMainThread, WorkDroppedByTheExitWakesItsWaiter) {
  auto main = make_main();
  ASSERT_TRUE(main);
  std::atomic<bool> job_ran{false};
  Result<int> answer = Error{"not answered"};
  auto worker = spawn_named("test-waiter", [&] {
    answer = main->call<int>([&] {
      job_ran = true;
      return 1;
    });
  });
  ASSERT_TRUE(worker);
  // The call's wake-up reaching this thread's queue shows it was queued;
  // the exit comes before the loop ever runs it.
  ASSERT_NE(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_POSTMESSAGE), WAIT_TIMEOUT);
  main->request_exit(0);
  ASSERT_TRUE(worker->join());
  EXPECT_FALSE(answer);
  EXPECT_FALSE(job_ran);
  EXPECT_EQ(main->run(), 0);
  EXPECT_FALSE(job_ran);
}

TEST(WindowsMainThread, TheConsolesControlEventsAndTheSessionsEndAreAnExitWithCodeZero) {
  enum class When { BeforeTheLoop, WhileItRuns };
  struct Case {
    const char* name;
    When when;
    std::function<void(MainThread&)> signal;
  };
  const Case cases[] = {
      {"Ctrl+C while starting", When::BeforeTheLoop, [](MainThread&) { MainThread::on_console_control(CTRL_C_EVENT); }},
      {"Ctrl+C", When::WhileItRuns, [](MainThread&) { MainThread::on_console_control(CTRL_C_EVENT); }},
      {"Ctrl+Break", When::WhileItRuns, [](MainThread&) { MainThread::on_console_control(CTRL_BREAK_EVENT); }},
      {"the session's end", When::WhileItRuns,
       [](MainThread& main) { SendMessageW(main.window(), WM_ENDSESSION, TRUE, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto main = make_main();
    ASSERT_TRUE(main);
    bool later_work_ran = false;
    if (c.when == When::BeforeTheLoop) {
      c.signal(*main);
      // Start-up goes on taking work: the signal waits for the loop, whose
      // start ends it.
      EXPECT_FALSE(main->exit_requested());
      ASSERT_TRUE(main->post([&] { later_work_ran = true; }));
    } else {
      ASSERT_TRUE(main->post([&] {
        c.signal(*main);
        // Queued behind the signal: dropped by its exit.
        (void)main->post([&] { later_work_ran = true; });
      }));
    }
    EXPECT_EQ(main->run(), 0);
    EXPECT_TRUE(main->exit_requested());
    EXPECT_FALSE(later_work_ran);
  }
  // A control event the program does not handle is left to the system.
  EXPECT_FALSE(MainThread::on_console_control(0xFFFF));
}

}  // namespace
}  // namespace murmex::platform::windows
