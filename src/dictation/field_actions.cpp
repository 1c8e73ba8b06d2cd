#include "dictation/field_actions.h"

#include "common/runtime.h"
#include "delivery/field_navigation.h"

namespace murmex::dictation {
namespace {

// A jump, or (none) clearing the remaining fields. The press never waits:
// the worker queues it behind everything sent before, and a job it cannot
// take is dropped. A hotkey jump carries no generation, so cancelling a
// stream does not drop it.
void queue_field_request(const AppHandle& app, delivery::FieldInjector* injector,
                         std::optional<text::FieldJumpDirection> jump) {
  if (injector) {
    injector->send_field_command(jump, /*check_generation=*/false);
    return;
  }
  // Without the worker the request runs on the runtime's blocking pool, never
  // on a thread of its own per press.
  (void)app.runtime().spawn_blocking([app, jump] {
    if (jump)
      (void)delivery::field_jump(app, *jump);
    else
      (void)delivery::clear_remaining_fields(app);
  });
}

class FieldJumpAction final : public shortcuts::ShortcutAction {
 public:
  FieldJumpAction(text::FieldJumpDirection jump, std::shared_ptr<delivery::FieldInjector> injector)
      : jump_(jump), injector_(std::move(injector)) {}
  void start(const AppHandle& app, std::string_view, std::string_view) override {
    queue_field_request(app, injector_.get(), jump_);
  }
  void stop(const AppHandle&, std::string_view, std::string_view) override {}

 private:
  text::FieldJumpDirection jump_;
  std::shared_ptr<delivery::FieldInjector> injector_;
};

class ClearFieldsAction final : public shortcuts::ShortcutAction {
 public:
  explicit ClearFieldsAction(std::shared_ptr<delivery::FieldInjector> injector) : injector_(std::move(injector)) {}
  void start(const AppHandle& app, std::string_view, std::string_view) override {
    queue_field_request(app, injector_.get(), std::nullopt);
  }
  void stop(const AppHandle&, std::string_view, std::string_view) override {}

 private:
  std::shared_ptr<delivery::FieldInjector> injector_;
};

}  // namespace

std::shared_ptr<shortcuts::ShortcutAction> field_jump_action(text::FieldJumpDirection::Kind kind,
                                                             std::shared_ptr<delivery::FieldInjector> injector) {
  return std::make_shared<FieldJumpAction>(text::FieldJumpDirection{kind, 0}, std::move(injector));
}

std::shared_ptr<shortcuts::ShortcutAction> clear_fields_action(std::shared_ptr<delivery::FieldInjector> injector) {
  return std::make_shared<ClearFieldsAction>(std::move(injector));
}

}  // namespace murmex::dictation
