// Blocks a test until a condition on state that other threads change holds:
// the change notices of the objects the condition reads wake the waiter, and
// it checks the condition again after each change. The real-time limit only
// guards against a hung test.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/change_notice.h"
#include "common/clock.h"

namespace murmex::test_support {

class ChangeWaiter {
 public:
  // Every change `notice` announces from now on wakes the waits; the notice
  // may outlive the waiter.
  void watch(ChangeNotice& notice);
  // For state without a notice of its own (a test double's journal).
  void changed() const;
  bool wait_until(const std::function<bool()>& pred, Clock::Duration limit = std::chrono::seconds(30)) const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;
    void bump();
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace murmex::test_support
