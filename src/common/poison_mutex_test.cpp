#include "common/poison_mutex.h"

#include <condition_variable>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/thread.h"

namespace murmex {
namespace {

void throw_while_holding(PoisonMutex& mutex) {
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(PoisonMutex, ThrowingHolderPoisonsAndLockStillSucceeds) {
  PoisonMutex mutex;
  {
    auto guard = mutex.lock();
    EXPECT_FALSE(guard.poisoned());
  }
  EXPECT_FALSE(mutex.is_poisoned());  // a normal exit leaves no mark

  throw_while_holding(mutex);
  EXPECT_TRUE(mutex.is_poisoned());
  // The mark stays until cleared: every later holder sees it.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(mutex.lock().poisoned());

  {
    auto guard = mutex.lock();
    guard.clear_poison();
    EXPECT_TRUE(guard.poisoned());  // still reports what it found
  }
  EXPECT_FALSE(mutex.lock().poisoned());

  throw_while_holding(mutex);
  mutex.clear_poison();
  EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonMutex, LockTakenDuringUnwindingIsNotPoisonedByThatUnwinding) {
  // A destructor that runs while an exception passes by and locks briefly
  // must not blame the mutex for an exception it did not see.
  PoisonMutex mutex;
  struct LocksOnDestruction {
    PoisonMutex& mutex;
    ~LocksOnDestruction() { auto guard = mutex.lock(); }
  };
  try {
    LocksOnDestruction locker{mutex};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonMutex, ThrowInAnotherThreadPoisonsForThisOne) {
  PoisonMutex mutex;
  int shared = 0;
  auto thread = spawn_named("poisoner", [&] {
    auto guard = mutex.lock();
    shared = 1;
    throw std::runtime_error("half-done update");
  });
  ASSERT_TRUE(thread.ok());
  EXPECT_FALSE(thread->join().ok());
  auto guard = mutex.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(shared, 1);
}

TEST(PoisonMutex, GuardWorksWithAConditionVariable) {
  PoisonMutex mutex;
  std::condition_variable cv;
  bool ready = false;
  auto thread = spawn_named("notifier", [&] {
    {
      auto guard = mutex.lock();
      ready = true;
    }
    cv.notify_one();
  });
  ASSERT_TRUE(thread.ok());
  auto guard = mutex.lock();
  cv.wait(guard.unique_lock(), [&] { return ready; });
  EXPECT_TRUE(ready);
  ASSERT_TRUE(thread->join().ok());
}

}  // namespace
}  // namespace murmex
