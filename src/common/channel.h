// Unbounded multi-producer channel with a disconnected state, and a one-shot
// reply channel. A receiver sees "disconnected" once every Sender is gone and
// the queue is empty; a sender sees it once the Receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/clock.h"

namespace murmex {

enum class RecvError { Empty, Timeout, Disconnected };

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T> class Sender;
template <typename T> class Receiver;
template <typename T> std::pair<Sender<T>, Receiver<T>> channel();

template <typename T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept { std::swap(state_, other.state_); return *this; }
  ~Sender() { detach(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }
  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives; nullopt once disconnected and drained.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop(lock);
  }

  // A value, or Timeout / Disconnected.
  template <typename Rep, typename Period>
  std::pair<std::optional<T>, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return {std::nullopt, RecvError::Disconnected};
    std::unique_lock lock(state_->mutex);
    bool ready = state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!ready) return {std::nullopt, RecvError::Timeout};
    auto value = pop(lock);
    return {std::move(value), value ? RecvError::Empty : RecvError::Disconnected};
  }

  // A value, or Empty / Disconnected without waiting.
  std::pair<std::optional<T>, RecvError> try_recv() {
    if (!state_) return {std::nullopt, RecvError::Disconnected};
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) return {std::nullopt, state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty};
    return {pop(lock), RecvError::Empty};
  }

  bool valid() const { return state_ != nullptr; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  std::optional<T> pop(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    // g++ 12 at -O2 and above reports a std::variant moved out of the queue
    // as read uninitialized (a known false positive of that compiler's
    // optimiser); the queue holds only constructed values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    T value = std::move(state_->queue.front());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    state_->queue.pop_front();
    return value;
  }
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);  // destroyed outside the lock
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// ---- one-shot reply channel ------------------------------------------------
// One value from one ReplySender to one ReplyReceiver. A sender dropped without
// sending tells the receiver that no reply will come (Disconnected).

namespace detail {
template <typename T>
struct OneshotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_done = false;  // sent, or dropped without sending
  bool receiver_alive = true;
  std::uint64_t waits_expired = 0;  // ids of clock-timed waits whose timer ran (see recv_timeout(Clock&, ...))
  std::uint64_t next_wait = 0;
};
}  // namespace detail

template <typename T> class ReplySender;
template <typename T> class ReplyReceiver;
template <typename T> std::pair<ReplySender<T>, ReplyReceiver<T>> oneshot();

template <typename T>
class ReplySender {
 public:
  ReplySender() = default;
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  // Hands the reply over and spends the sender. False when there was nobody
  // left to receive it (the value is dropped) or the sender was already spent.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    bool delivered;
    {
      std::lock_guard lock(state->mutex);
      delivered = state->receiver_alive;
      if (delivered) state->value.emplace(std::move(value));
      state->sender_done = true;
    }
    state->ready.notify_all();
    return delivered;
  }
  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  friend std::pair<ReplySender<T>, ReplyReceiver<T>> oneshot<T>();
  explicit ReplySender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_done = true;
    }
    state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ReplyReceiver(const ReplyReceiver&) = delete;
  ReplyReceiver& operator=(const ReplyReceiver&) = delete;
  ~ReplyReceiver() { close(); }

  // Blocks until the reply comes; nullopt when the sender went without one.
  // The reply is taken once; later calls see Disconnected.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return state_->sender_done; });
    return take(lock);
  }

  // The reply, or Timeout / Disconnected.
  template <typename Rep, typename Period>
  std::pair<std::optional<T>, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return {std::nullopt, RecvError::Disconnected};
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.wait_for(lock, timeout, [&] { return state_->sender_done; }))
      return {std::nullopt, RecvError::Timeout};
    auto value = take(lock);
    return {std::move(value), value ? RecvError::Empty : RecvError::Disconnected};
  }

  // As recv_timeout, but the time limit is a timer on `clock`, so a manual
  // clock decides when the wait runs out: the caller blocks until the reply
  // comes, the sender goes, or the clock has moved `timeout` on.
  std::pair<std::optional<T>, RecvError> recv_timeout(Clock& clock, Clock::Duration timeout) {
    if (!state_) return {std::nullopt, RecvError::Disconnected};
    auto state = state_;
    std::uint64_t wait_id;
    {
      std::lock_guard lock(state->mutex);
      wait_id = ++state->next_wait;
    }
    const Clock::TimerId timer = clock.schedule(timeout, [state, wait_id] {
      {
        std::lock_guard lock(state->mutex);
        state->waits_expired = wait_id;
      }
      state->ready.notify_all();
    });
    std::optional<T> value;
    bool answered;
    {
      std::unique_lock lock(state->mutex);
      state->ready.wait(lock, [&] { return state->sender_done || state->waits_expired == wait_id; });
      answered = state->sender_done;  // a reply that raced the timer still counts
      if (answered) value = take(lock);
    }
    clock.cancel(timer);
    if (!answered) return {std::nullopt, RecvError::Timeout};
    return {std::move(value), value ? RecvError::Empty : RecvError::Disconnected};
  }

  // The reply, or Empty / Disconnected without waiting.
  std::pair<std::optional<T>, RecvError> try_recv() {
    if (!state_) return {std::nullopt, RecvError::Disconnected};
    std::unique_lock lock(state_->mutex);
    if (!state_->sender_done) return {std::nullopt, RecvError::Empty};
    auto value = take(lock);
    return {std::move(value), value ? RecvError::Empty : RecvError::Disconnected};
  }

  bool valid() const { return state_ != nullptr; }

 private:
  friend std::pair<ReplySender<T>, ReplyReceiver<T>> oneshot<T>();
  explicit ReplyReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    std::optional<T> value = std::move(state_->value);
    state_->value.reset();
    return value;
  }
  void close() {
    if (!state_) return;
    std::optional<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      if (state_->value) dropped.emplace(std::move(*state_->value));
      state_->value.reset();
    }
    state_.reset();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace murmex
