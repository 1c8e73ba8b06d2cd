#include "delivery/field_injector.h"

#include <chrono>

#include "common/log.h"
#include "common/unicode.h"
#include "delivery/clipboard_paste.h"
#include "delivery/delivery_state.h"
#include "delivery/field_navigation.h"

namespace murmex::delivery {
namespace {

using Generation = std::atomic<std::uint64_t>;

Status type_batch(const AppHandle& app, DeliveryState& state, const Generation& generation,
                  const InjectorMessage::Type& batch) {
  auto guard = hold_synthetic_input(app, state);
  auto session = state.input_synthesis.lock();
  if (!session) return std::move(session).take_error();
  auto& keys = session->keys();
  // The user still holds the push-to-talk keys while words are typed, so
  // there is no waiting for them to be let go: type_text lets them go for
  // the text by itself.
  if (batch.char_delay_ms == 0) {
    if (auto typed = keys.type_text(batch.text); !typed) {
      state.field_session.clear();
      return make_error("Type failed: {}", typed.error());
    }
    remember_paste_target(app, state, batch.text);
    return {};
  }
  // Paced, each character is let go of the modifiers on its own: between
  // them the user's keys are as the hand holds them, so the auto-repeat of a
  // held Ctrl+Space stays the hotkey's and never types into the field.
  std::string typed;
  for (std::size_t pos = 0; pos < batch.text.size();) {
    if (generation.load() != batch.generation) break;  // cancelled: stop after the current character
    std::size_t start = pos;
    (void)unicode::next_code_point(batch.text, pos);
    std::string_view character(batch.text.data() + start, pos - start);
    if (auto sent = keys.type_text(character); !sent) {
      state.field_session.clear();
      return make_error("Type failed: {}", sent.error());
    }
    typed += character;
    app.clock().sleep_for(std::chrono::milliseconds(batch.char_delay_ms));
  }
  remember_paste_target(app, state, typed);
  return {};
}

class Worker {
 public:
  Worker(AppHandle app, std::shared_ptr<DeliveryState> state, std::shared_ptr<Generation> generation,
         Receiver<InjectorMessage> queue)
      : app_(std::move(app)), state_(std::move(state)), generation_(std::move(generation)), queue_(std::move(queue)) {}

  void run() {
    while (auto message = next()) {
      // One request that fails unexpectedly must not end live typing for the
      // rest of the program's life: it is logged and the queue goes on.
      try {
        handle(std::move(*message));
      } catch (...) {
        LOG_ERROR(kClipboardLogTarget, "Murmex live typing failed: {}", describe_current_exception());
      }
    }
  }

 private:
  std::optional<InjectorMessage> next() {
    if (set_aside_) return std::exchange(set_aside_, std::nullopt);
    return queue_.recv();
  }

  void handle(InjectorMessage message) {
    std::visit([&](auto& request) { handle(request); }, message.request);
  }

  void handle(InjectorMessage::Type& batch) {
    // Everything of the same generation already waiting joins this batch: one
    // lock, one guard span, one field-session update.
    for (;;) {
      auto [waiting, state] = queue_.try_recv();
      if (!waiting) break;
      auto* more = std::get_if<InjectorMessage::Type>(&waiting->request);
      if (!more || more->generation != batch.generation) {
        set_aside_ = std::move(waiting);
        break;
      }
      batch.text += more->text;
    }
    if (batch.generation != generation_->load()) return;
    if (auto typed = type_batch(app_, *state_, *generation_, batch); !typed)
      LOG_ERROR(kClipboardLogTarget, "Murmex live typing failed: {}", typed.error());
  }

  void handle(InjectorMessage::Paste& paste) {
    Status pasted;
    if (paste.generation == generation_->load()) {
      try {
        pasted = paste_live_text(paste.text, app_, *state_);
      } catch (...) {
        pasted = Error{describe_current_exception()};
      }
      if (!pasted) LOG_ERROR(kClipboardLogTarget, "Murmex live paste failed: {}", pasted.error());
    }
    if (paste.reply) paste.reply->send(std::move(pasted));
  }

  void handle(InjectorMessage::FieldCommand& command) {
    if (command.check_generation && command.generation != generation_->load()) return;
    if (command.jump) (void)field_jump(app_, *state_, *command.jump);
    else (void)clear_remaining_fields(app_, *state_);
  }

  AppHandle app_;
  std::shared_ptr<DeliveryState> state_;
  std::shared_ptr<Generation> generation_;
  Receiver<InjectorMessage> queue_;
  std::optional<InjectorMessage> set_aside_;
};

}  // namespace

FieldInjector::FieldInjector(AppHandle app, std::shared_ptr<DeliveryState> state)
    : app_(std::move(app)), state_(std::move(state)) {}

FieldInjector::~FieldInjector() {
  {
    std::lock_guard lock(mutex_);
    sender_.reset();
  }
  if (worker_.joinable() && !worker_.is_current()) (void)worker_.join();
}

void FieldInjector::send(InjectorMessage message) {
  std::lock_guard lock(mutex_);
  if (!sender_) {
    auto [sender, receiver] = channel<InjectorMessage>();
    auto worker =
        spawn_named("murmex-field-injector",
                    [body = std::make_shared<Worker>(app_, state_, generation_, std::move(receiver))] { body->run(); });
    if (!worker) {
      LOG_ERROR(kClipboardLogTarget, "Murmex live typing failed: {}", worker.error());
      return;
    }
    worker_ = std::move(*worker);
    sender_ = std::move(sender);
  }
  (void)sender_->send(std::move(message));
}

void FieldInjector::send_type(std::string text, std::uint64_t char_delay_ms) {
  send({InjectorMessage::Type{std::move(text), char_delay_ms, generation()}});
}

void FieldInjector::send_paste(std::string text, std::optional<ReplySender<Status>> reply) {
  send({InjectorMessage::Paste{std::move(text), generation(), std::move(reply)}});
}

void FieldInjector::send_field_command(std::optional<text::FieldJumpDirection> jump, bool check_generation) {
  send({InjectorMessage::FieldCommand{check_generation, generation(), jump}});
}

}  // namespace murmex::delivery
