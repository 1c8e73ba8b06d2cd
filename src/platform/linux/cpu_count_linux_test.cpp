#include "platform/cpu_count.h"

#include <sched.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "common/thread.h"

namespace murmex::platform {
namespace {

// Counted on a thread of its own whose mask the test narrows, so the rest of
// the test program keeps the processors it was given.
std::optional<unsigned> count_on_cpus(const std::vector<int>& cpus) {
  std::optional<unsigned> count;
  bool narrowed = false;
  auto thread = spawn_named("murmex-cpu-count", [&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    narrowed = sched_setaffinity(0, sizeof set, &set) == 0;
    count = restricted_cpu_count();
  });
  EXPECT_TRUE(thread.ok()) << thread.error();
  if (thread.ok()) {
    EXPECT_TRUE(thread->join().ok());
  }
  EXPECT_TRUE(narrowed);
  return count;
}

TEST(RestrictedCpuCount, CountsTheProcessorsTheMaskAllowsAndNothingWhenItAllowsAll) {
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &own)) allowed.push_back(cpu);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 2) GTEST_SKIP() << "one processor: no mask can leave one out";

  // Whatever mask the test program was started with (CI runs it under one),
  // a thread kept to one of its processors counts one.
  EXPECT_EQ(count_on_cpus({allowed.front()}), std::optional<unsigned>(1));
  if (allowed.size() >= 2 && static_cast<long>(allowed.size()) < online) {
    EXPECT_EQ(count_on_cpus(allowed), std::optional<unsigned>(static_cast<unsigned>(allowed.size())));
  }
  // A mask of every online processor restricts nothing.
  if (static_cast<long>(allowed.size()) == online) {
    EXPECT_EQ(restricted_cpu_count(), std::nullopt);
  }
}

}  // namespace
}  // namespace murmex::platform
