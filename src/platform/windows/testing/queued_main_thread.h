// The desktop's main thread as a queue the test runs itself: posted jobs
// wait until the test takes them, on its own thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/windows/windows_global_shortcuts.h"

namespace murmex::platform::windows::test_support {

class QueuedMainThread {
 public:
  PostToMain poster() {
    return [this](std::function<void()> job) -> Status {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      changed_.notify_all();
      return {};
    };
  }
  // Runs the next job, waiting a hang's bound for it; false when none came.
  bool run_next() {
    using namespace std::chrono_literals;
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, 30s, [&] { return !jobs_.empty(); })) return false;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    return true;
  }
  // Runs the jobs queued now, without waiting; how many ran.
  std::size_t run_posted() {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    return jobs.size();
  }
  // Waits a hang's bound until a job is queued, without running it.
  bool wait_for_job() {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return !jobs_.empty(); });
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace murmex::platform::windows::test_support
