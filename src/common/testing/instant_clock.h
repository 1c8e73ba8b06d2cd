// A manual clock whose sleeps move time on at once: the fixed waits of the
// program (paste pacing, clipboard restore) cost a test nothing and never
// need a second thread to advance the clock.
#pragma once

#include "common/clock.h"

namespace murmex::test_support {

class InstantClock final : public ManualClock {
 public:
  void sleep_for(Duration duration) override { advance(duration); }
};

}  // namespace murmex::test_support
