// Taking a file lock without waiting: one holder at a time, also within one
// process, and released when the holder goes.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "common/testing/test_files.h"

namespace murmex::platform {
namespace {

TEST(FileLock, TryAcquireNeverWaits) {
  test_support::ScratchDir scratch("murmex-lock");
  const auto path = scratch / "blob.lock";
  auto first = FileLock::try_acquire(path);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->has_value());
  auto second = FileLock::try_acquire(path);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->has_value()) << "a second holder in the same process must wait";
  FileLock moved = std::move(**first);
  first->reset();
  auto still_held = FileLock::try_acquire(path);
  ASSERT_TRUE(still_held.ok());
  EXPECT_FALSE(still_held->has_value()) << "moving the lock keeps it";
  { FileLock gone = std::move(moved); }
  auto blocking = FileLock::acquire(path);
  ASSERT_TRUE(blocking.ok());
  auto while_held = FileLock::try_acquire(path);
  ASSERT_TRUE(while_held.ok());
  EXPECT_FALSE(while_held->has_value()) << "a waiting and a non-waiting lock exclude each other";
  { FileLock released = std::move(*blocking); }
  auto third = FileLock::try_acquire(path);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->has_value());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(FileLock::try_acquire(scratch / "missing" / "x.lock").ok());
}

}  // namespace
}  // namespace murmex::platform
