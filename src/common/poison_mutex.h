// A mutex that remembers when a holder left its locked scope by an exception
// ("poisoned"), for the places whose behaviour depends on that. Locking still
// succeeds; the guard tells whether the mark was set when it was taken.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace murmex {

class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      // Unwinding out of the holder's scope means the guarded state may be
      // half-changed: mark it before letting the next holder in.
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_)
        owner_->poisoned_.store(true, std::memory_order_relaxed);
    }

    // Whether the mutex was poisoned when this guard took it.
    bool poisoned() const { return was_poisoned_; }
    // Clears the mark for later holders (this guard still reports what it saw).
    void clear_poison() { owner_->poisoned_.store(false, std::memory_order_relaxed); }
    // For waiting on a condition variable with this lock.
    std::unique_lock<std::mutex>& unique_lock() { return lock_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner),
          lock_(owner.mutex_),
          exceptions_at_lock_(std::uncaught_exceptions()),
          was_poisoned_(owner.poisoned_.load(std::memory_order_relaxed)) {}
    Guard(PoisonMutex& owner, std::try_to_lock_t)
        : owner_(&owner),
          lock_(owner.mutex_, std::try_to_lock),
          exceptions_at_lock_(std::uncaught_exceptions()),
          was_poisoned_(owner.poisoned_.load(std::memory_order_relaxed)) {}

    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
    bool was_poisoned_;
  };

  Guard lock() { return Guard(*this); }
  // Nothing when another holder has it now.
  std::optional<Guard> try_lock() {
    Guard guard(*this, std::try_to_lock);
    if (!guard.lock_.owns_lock()) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }
  bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }
  void clear_poison() { poisoned_.store(false, std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  // Set by holders; atomic so is_poisoned() and clear_poison() need not take the lock.
  std::atomic<bool> poisoned_{false};
};

}  // namespace murmex
