// The live typing worker: one thread ("murmex-field-injector") that performs,
// strictly in the order they were sent, the insertions of live dictation
// (typed words, pasted phrases) and the field jumps of hotkeys and spoken
// commands. A cancellation advances the typing generation, which makes every
// request queued before it stale.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app_context/app_handle.h"
#include "common/channel.h"
#include "common/result.h"
#include "common/thread.h"
#include "text/phrase_expansion.h"

namespace murmex::delivery {

struct InjectorMessage {
  // Typed as keystrokes; with a delay, one character at a time with that pause after each.
  struct Type {
    std::string text;
    std::uint64_t char_delay_ms = 0;
    std::uint64_t generation = 0;
  };
  // Pasted by the user's paste method (paste_live_text); `reply` (when set)
  // is answered after it.
  struct Paste {
    std::string text;
    std::uint64_t generation = 0;
    std::optional<ReplySender<Status>> reply;
  };
  // A field jump, or (no jump) clearing the remaining fields.
  struct FieldCommand {
    bool check_generation = false;
    std::uint64_t generation = 0;
    std::optional<text::FieldJumpDirection> jump;
  };
  std::variant<Type, Paste, FieldCommand> request;
};

struct DeliveryState;

// The injector handle: the sending end of the worker's queue and the shared
// typing generation. The worker starts on the first send and types in `state`.
class FieldInjector {
 public:
  FieldInjector(AppHandle app, std::shared_ptr<DeliveryState> state);
  // Closes the queue; the worker finishes what is queued and ends.
  ~FieldInjector();
  FieldInjector(const FieldInjector&) = delete;
  FieldInjector& operator=(const FieldInjector&) = delete;

  std::uint64_t generation() const { return generation_->load(); }
  DeliveryState& state() const { return *state_; }
  // Makes everything queued so far stale.
  void advance_generation() { generation_->fetch_add(1); }

  // Never blocks; a failure (the worker is gone) is ignored, so a Paste with
  // a reply then never answers and its receiver sees the sender go.
  void send(InjectorMessage message);
  // Conveniences that stamp the current generation.
  void send_type(std::string text, std::uint64_t char_delay_ms);
  void send_paste(std::string text, std::optional<ReplySender<Status>> reply = std::nullopt);
  void send_field_command(std::optional<text::FieldJumpDirection> jump, bool check_generation);

 private:
  AppHandle app_;
  const std::shared_ptr<DeliveryState> state_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::mutex mutex_;  // guards starting the worker
  std::optional<Sender<InjectorMessage>> sender_;
  Thread worker_;
};

}  // namespace murmex::delivery
