#include "delivery/delivery_hooks.h"

#include "common/log.h"
#include "phrases/phrase_manager.h"

namespace murmex::delivery {
namespace {
constexpr const char* kFieldNavLogTarget = "murmex_app_lib::field_nav";
}

void run_field_jump(const AppHandle& app, text::FieldJumpDirection direction) {
  auto navigation = app.state().get<FieldNavigationHooks>();
  if (navigation && navigation->field_jump)
    navigation->field_jump(direction);
  else
    LOG_WARN(kFieldNavLogTarget, "Field navigation is not available; field jump skipped");
}

void run_clear_remaining_fields(const AppHandle& app) {
  auto navigation = app.state().get<FieldNavigationHooks>();
  if (navigation && navigation->clear_remaining_fields)
    navigation->clear_remaining_fields();
  else
    LOG_WARN(kFieldNavLogTarget, "Field navigation is not available; clearing the fields skipped");
}

std::shared_ptr<const text::PhraseSet> current_phrases(const AppHandle& app) {
  if (auto manager = app.state().get<phrases::PhraseManager>()) return manager->current();
  return std::make_shared<text::PhraseSet>();
}

}  // namespace murmex::delivery
