#include "common/runtime.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <vector>

#include "common/log.h"
#include "common/thread.h"

namespace murmex {
namespace detail {

// Threads start on demand, one whenever queued work outnumbers the idle
// threads, up to the limit; they stay until shutdown.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(std::string thread_name, std::size_t max_threads)
      : thread_name_(std::move(thread_name)), max_threads_(std::max<std::size_t>(max_threads, 1)) {}

  // Takes the job, or leaves it with the caller when the pool refuses it.
  void submit(Job& job) {
    std::optional<std::string> spawn_error;
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      queue_.push_back(std::move(job));
      spawn_error = start_threads_locked();
      // With no thread at all the job would never run; hand it back.
      if (spawn_error && threads_.empty()) {
        job = std::move(queue_.back());
        queue_.pop_back();
      }
    }
    if (spawn_error) LOG_ERROR("murmex::runtime", "{}", *spawn_error);
    ready_.notify_one();
  }

  void set_max_threads(std::size_t max_threads) {
    std::optional<std::string> spawn_error;
    {
      std::lock_guard lock(mutex_);
      max_threads_ = std::max<std::size_t>(max_threads, 1);
      if (!closing_) spawn_error = start_threads_locked();
    }
    if (spawn_error) LOG_ERROR("murmex::runtime", "{}", *spawn_error);
    ready_.notify_all();
  }

  std::size_t max_threads() const {
    std::lock_guard lock(mutex_);
    return max_threads_;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    ready_.notify_all();
  }

  void join() {
    std::vector<Thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) {
      // Shut down from one of its own tasks: that thread ends on its own once
      // the task returns, as the pool is closed.
      if (thread.is_current())
        thread.detach();
      else
        (void)thread.join();
    }
  }


 private:
  // One thread more while queued work outnumbers the idle threads, up to the
  // limit; the error of a thread that would not start.
  std::optional<std::string> start_threads_locked() {
    while (queue_.size() > idle_ + starting_ && threads_.size() < max_threads_) {
      // The thread keeps its pool alive, so a runtime whose last owner
      // lets go inside one of its own tasks ends without freeing the pool
      // under that task's feet.
      auto thread = spawn_named(thread_name_, [self = shared_from_this()] { self->run(); });
      if (!thread) return thread.error();
      threads_.push_back(std::move(thread).value());
      ++starting_;
    }
    return std::nullopt;
  }

  void run() {
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
      ++idle_;
      ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
      --idle_;
      if (queue_.empty()) return;  // closing, and everything queued has run
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = Job();
      lock.lock();
    }
  }

  const std::string thread_name_;
  std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  std::vector<Thread> threads_;
  std::size_t idle_ = 0;
  // Threads started whose loop has not yet counted itself idle.
  std::size_t starting_ = 0;
  bool closing_ = false;
};

std::string task_failed() {
  std::string text = describe_current_exception();
  LOG_ERROR("murmex::runtime", "task panicked: {}", text);
  return text;
}

}  // namespace detail

Runtime::Runtime(RuntimeOptions options)
    : workers_(std::make_shared<detail::Pool>("murmex-runtime-worker", options.worker_threads)),
      blocking_(std::make_shared<detail::Pool>("murmex-runtime-blocking", options.max_blocking_threads)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::submit(detail::Pool& pool, detail::Job job) { pool.submit(job); }

void Runtime::size_for(RuntimeNeeds needs) {
  workers_->set_max_threads(needs.workers);
  blocking_->set_max_threads(needs.blocking);
}

RuntimeNeeds Runtime::size() const { return {workers_->max_threads(), blocking_->max_threads()}; }

bool Runtime::post_blocking(std::function<void()>& job) {
  // Shared, so a refused job can be handed back out of the type-erased one.
  auto held = std::make_shared<std::function<void()>>(std::move(job));
  detail::Job wrapped([held] {
    try {
      (*held)();
    } catch (...) {
      (void)detail::task_failed();
    }
    *held = nullptr;  // its captures go as soon as it has run
  });
  blocking_->submit(wrapped);
  if (!wrapped) return true;
  job = std::move(*held);
  return false;
}

PooledTimerClock::PooledTimerClock(std::shared_ptr<Clock> base, std::weak_ptr<Runtime> runtime)
    : base_(std::move(base)), dispatch_([runtime = std::move(runtime)](std::function<void()> job) {
        if (auto rt = runtime.lock(); rt && rt->post_blocking(job)) return;
        job();
      }) {}

void Runtime::shutdown() {
  std::lock_guard lock(shutdown_mutex_);  // a second caller returns only once all is done
  workers_->close();
  blocking_->close();
  workers_->join();
  blocking_->join();
}

}  // namespace murmex
