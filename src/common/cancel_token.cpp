#include "common/cancel_token.h"

namespace murmex {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const { cancel_state(state_); }

bool CancelToken::is_cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

void CancelToken::cancel_state(const std::shared_ptr<State>& state) {
  std::vector<std::weak_ptr<State>> children;
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled.exchange(true, std::memory_order_acq_rel)) return;
    children.swap(state->children);
  }
  for (const auto& weak : children) {
    if (auto child = weak.lock()) cancel_state(child);
  }
}

CancelToken CancelToken::child() const {
  auto child = std::make_shared<State>();
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled.load(std::memory_order_acquire)) {
    child->cancelled.store(true, std::memory_order_release);
  } else {
    // Children that are gone leave expired entries; drop them as new ones come.
    std::erase_if(state_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
    state_->children.push_back(child);
  }
  return CancelToken(std::move(child));
}

}  // namespace murmex
