#include "platform/crash_containment.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace murmex::platform {
namespace {

TEST(CrashContainment, ACallThatReturnsRunsOnceAndReportsNoCrash) {
  int runs = 0;
  EXPECT_TRUE(run_contained([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

// Whatever unwinds out of the call stops here with its text, and nothing
// after the throw inside the call runs.
TEST(CrashContainment, WhatUnwindsOutOfTheCallBecomesItsText) {
  bool after_throw = false;
  auto crash = run_contained([&] {
    throw std::logic_error("assertion failed: n_ctx > 0");
    after_throw = true;
  });
  ASSERT_FALSE(crash);
  EXPECT_NE(crash.error().find("assertion failed: n_ctx > 0"), std::string::npos) << crash.error();
  EXPECT_FALSE(after_throw);

  auto odd = run_contained([] { throw 42; });
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "unknown exception");
}

}  // namespace
}  // namespace murmex::platform
