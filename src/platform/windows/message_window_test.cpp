// The message window's thread: jobs handed to it run there, also while the
// thread is inside a loop of the system's (a menu being tracked pumps its
// own messages until the user is done).
#include "platform/windows/message_window.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace murmex::platform::windows {
namespace {

using namespace std::chrono_literals;

TEST(WindowsMessageWindow, JobsRunWhileTheThreadPumpsANestedLoop) {
  auto started = MessageWindow::start("test-nested-loop");
  ASSERT_TRUE(started) << started.error();
  auto window = std::move(started).value();
  std::atomic<bool> done{false};
  std::promise<void> entered;
  std::thread outer([&] {
    (void)window->run([&] {
      entered.set_value();
      MSG message;
      while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    });
  });
  ASSERT_EQ(entered.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(GetWindowThreadProcessId(window->handle(), nullptr), window->thread_id());

  std::promise<Status> inner;
  auto answered = inner.get_future();
  std::thread caller([&] { inner.set_value(window->run([&] { done = true; })); });
  const bool reached = answered.wait_for(60s) == std::future_status::ready;
  EXPECT_TRUE(reached) << "the job never reached the thread in its nested loop";
  if (!reached) {
    // Lets the test end: the nested loop is told to stop; the lost job's
    // caller stays blocked for good.
    done = true;
    PostThreadMessageW(window->thread_id(), WM_NULL, 0, 0);
    caller.detach();
  } else {
    EXPECT_TRUE(answered.get());
    caller.join();
  }
  outer.join();
}

}  // namespace
}  // namespace murmex::platform::windows
