#include "delivery/delivery_hooks.h"

#include "delivery/field_navigation.h"
#include "phrases/phrase_services.h"

namespace murmex::delivery {

void run_field_jump(const AppHandle& app, text::FieldJumpDirection direction) {
  auto navigation = app.state().get<FieldNavigationHooks>();
  if (navigation && navigation->field_jump) {
    navigation->field_jump(direction);
  } else {
    field_jump(app, direction);
  }
}

void run_clear_remaining_fields(const AppHandle& app) {
  auto navigation = app.state().get<FieldNavigationHooks>();
  if (navigation && navigation->clear_remaining_fields) {
    navigation->clear_remaining_fields();
  } else {
    clear_remaining_fields(app);
  }
}

std::shared_ptr<const text::PhraseSet> current_phrases(const AppHandle& app) {
  return phrases::current_phrase_set(app);
}

}  // namespace murmex::delivery
