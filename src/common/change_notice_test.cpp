#include "common/change_notice.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <gtest/gtest.h>

#include "common/testing/change_waiter.h"
#include "common/thread.h"

namespace murmex {
namespace {

using namespace std::chrono_literals;
using test_support::ChangeWaiter;

TEST(ChangeNotice, EveryObserverHearsEachChangeAfterItBeganToWatch) {
  ChangeNotice notice;
  notice.notify();
  int first = 0, second = 0;
  notice.watch([&] { ++first; });
  notice.notify();
  notice.watch([&] { ++second; });
  notice.notify();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

// A counter another thread moves on, announced through a notice.
struct Watched {
  void set(int v) {
    {
      std::lock_guard lock(mutex);
      value = v;
    }
    notice.notify();
  }
  int get() {
    std::lock_guard lock(mutex);
    return value;
  }
  std::mutex mutex;
  int value = 0;
  ChangeNotice notice;
};

TEST(ChangeWaiter, ChecksAgainOnlyWhenTheWatchedStateChanges) {
  Watched watched;
  ChangeWaiter waiter;
  waiter.watch(watched.notice);
  std::atomic<int> checks = 0;
  auto reaches = [&](int target) {
    return [&, target] {
      ++checks;
      return watched.get() >= target;
    };
  };

  // Held already: one look.
  EXPECT_TRUE(waiter.wait_until(reaches(0)));
  EXPECT_EQ(checks.exchange(0), 1);

  // Never changed: one look, and one more when the limit runs out; a poll
  // would look thousands of times.
  EXPECT_FALSE(waiter.wait_until(reaches(1), 20ms));
  EXPECT_EQ(checks.exchange(0), 2);

  // Changed in steps on another thread: at most one look per change, and
  // the last change ends the wait long before the limit.
  auto changer = spawn_named("watched-changer", [&] {
    for (int v = 1; v <= 4; ++v) watched.set(v);
  });
  ASSERT_TRUE(changer);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(waiter.wait_until(reaches(4), 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_LE(checks.load(), 5);
  ASSERT_TRUE(changer->join());
}

}  // namespace
}  // namespace murmex
