// A shared one-way cancellation flag. Copies share one state; triggering any
// copy is seen by all of them and by every child token made from them.
// Dropping a copy cancels nothing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace murmex {

class CancelToken {
 public:
  CancelToken();

  void cancel() const;
  bool is_cancelled() const;

  // A token that is cancelled with this one, and can also be cancelled on its
  // own without touching this one (for example to stop the other parts of a
  // job when one part fails).
  CancelToken child() const;

  // Whether two tokens share one state.
  bool same_as(const CancelToken& other) const { return state_ == other.state_; }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;  // guards `children`
    std::vector<std::weak_ptr<State>> children;
  };
  explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static void cancel_state(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace murmex
