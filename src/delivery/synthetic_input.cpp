#include "delivery/synthetic_input.h"

#include <algorithm>
#include <iterator>

#include "delivery/delivery_state.h"
#include "platform/raw_input.h"

namespace murmex::delivery {

void InputSynthesis::initialize(std::shared_ptr<platform::KeySynthesizer> keys) {
  std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
  initialized_.store(keys_ != nullptr);
}

bool InputSynthesis::initialize_once(std::shared_ptr<platform::KeySynthesizer> keys) {
  std::lock_guard lock(mutex_);
  if (initialized_.load() || !keys) return false;
  keys_ = std::move(keys);
  initialized_.store(true);
  return true;
}

bool InputSynthesis::initialized() const { return initialized_.load(); }

Result<InputSynthesis::Session> InputSynthesis::lock() {
  if (!initialized_.load()) return Error{"Input synthesis state is not initialized"};
  std::unique_lock lock(mutex_);
  free_.wait(lock, [&] { return !held_; });
  if (poisoned_) return Error{"Failed to lock input synthesis state: poisoned lock: another task failed inside"};
  held_ = true;
  return Session(this, keys_);
}

void InputSynthesis::unlock(bool failed) {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    if (failed) poisoned_ = true;
  }
  free_.notify_one();
}

InputSynthesis::Session::~Session() {
  // Unwinding out of the holder's work means a key sequence may be half sent.
  if (owner_) owner_->unlock(std::uncaught_exceptions() > exceptions_at_lock_);
}

bool initialize_input_synthesis(const AppHandle& app, DeliveryState& state) {
  return state.input_synthesis.initialize_once(app.platform().key_synthesis);
}

void SyntheticInputGuard::Hold::release() {
  if (!guard_) return;
  std::exchange(guard_, nullptr)->release(text::monotonic_ms(*clock_));
}

SyntheticInputGuard::Hold SyntheticInputGuard::take(const Clock& clock) {
  counter_.fetch_add(1);
  return Hold(this, &clock);
}

void SyntheticInputGuard::release(std::uint64_t now_ms) {
  if (counter_.fetch_sub(1) == 1) ended_ms_.store(now_ms);
}

SyntheticInputGuard::Hold hold_synthetic_input(const AppHandle& app, DeliveryState& state) {
  return state.synthetic_input.take(app.clock());
}

bool wait_for_modifiers_released(const AppHandle& app) {
  static constexpr std::uint16_t kModifiers[] = {0x10, 0x11, 0x12, 0x5B, 0x5C};
  static constexpr auto kPoll = std::chrono::milliseconds(10);
  auto& input = *app.platform().raw_input;
  const auto deadline = app.clock().now() + kModifierWait;
  for (;;) {
    if (std::none_of(std::begin(kModifiers), std::end(kModifiers), [&](std::uint16_t k) { return input.key_down(k); }))
      return true;
    if (app.clock().now() >= deadline) return false;
    app.clock().sleep_for(kPoll);
  }
}

void remember_paste_target(const AppHandle& app, DeliveryState& state, std::string_view inserted) {
  if (inserted.empty()) return;
  note_inserted_markers(app, state.fields, inserted);
  state.field_session.record_insertion(inserted, *app.platform().window_focus, state.typed_expander,
                                       text::monotonic_ms(app.clock()));
}

}  // namespace murmex::delivery
