#include "dictation/field_actions.h"

#include "common/runtime.h"
#include "delivery/delivery_state.h"
#include "delivery/field_navigation.h"

namespace murmex::dictation {
namespace {

// A jump, or (none) clearing the remaining fields. The press never waits:
// the worker queues it behind everything sent before, and a job it cannot
// take is dropped. A hotkey jump carries no generation, so cancelling a
// stream does not drop it.
void queue_field_request(const AppHandle& app, const FieldRowServices& row,
                         std::optional<text::FieldJumpDirection> jump) {
  if (row.injector) {
    row.injector->send_field_command(jump, /*check_generation=*/false);
    return;
  }
  // Without the worker the request runs on the runtime's blocking pool, never
  // on a thread of its own per press.
  (void)app.runtime().spawn_blocking([app, state = row.state, jump] {
    if (jump) (void)delivery::field_jump(app, *state, *jump);
    else (void)delivery::clear_remaining_fields(app, *state);
  });
}

class FieldJumpAction final : public shortcuts::ShortcutAction {
 public:
  FieldJumpAction(text::FieldJumpDirection jump, FieldRowServices row) : jump_(jump), row_(std::move(row)) {}
  void start(const AppHandle& app, std::string_view, std::string_view) override {
    queue_field_request(app, row_, jump_);
  }
  void stop(const AppHandle&, std::string_view, std::string_view) override {}

 private:
  text::FieldJumpDirection jump_;
  FieldRowServices row_;
};

class ClearFieldsAction final : public shortcuts::ShortcutAction {
 public:
  explicit ClearFieldsAction(FieldRowServices row) : row_(std::move(row)) {}
  void start(const AppHandle& app, std::string_view, std::string_view) override {
    queue_field_request(app, row_, std::nullopt);
  }
  void stop(const AppHandle&, std::string_view, std::string_view) override {}

 private:
  FieldRowServices row_;
};

}  // namespace

std::shared_ptr<shortcuts::ShortcutAction> field_jump_action(text::FieldJumpDirection::Kind kind,
                                                             FieldRowServices row) {
  return std::make_shared<FieldJumpAction>(text::FieldJumpDirection{kind, 0}, std::move(row));
}

std::shared_ptr<shortcuts::ShortcutAction> clear_fields_action(FieldRowServices row) {
  return std::make_shared<ClearFieldsAction>(std::move(row));
}

}  // namespace murmex::dictation
