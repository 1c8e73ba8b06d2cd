#include "assembly/review_card.h"

#include "delivery/clipboard_paste.h"
#include "delivery/delivery_state.h"
#include "platform/events.h"
#include "platform/shell_events.h"
#include "platform/window_host.h"
#include "text/selection_cleanup.h"

namespace murmex::assembly {

void ReviewCard::hide_review_overlay() {
  // Without the card there is nothing to hide nor to tell; the review ends all the same.
  auto& windows = *app_.platform().windows;
  if (windows.has_window(dictation::kReviewOverlayLabel)) {
    (void)windows.hide_window(dictation::kReviewOverlayLabel);
    (void)platform::emit_to(*app_.platform().events, dictation::kReviewOverlayLabel, platform::ReviewHideEvent{});
  }
  in_flight_->value.store(false);
}

void ReviewCard::raise_review_overlay() {
  auto& windows = *app_.platform().windows;
  (void)windows.show_window(dictation::kReviewOverlayLabel);
  (void)windows.focus_window(dictation::kReviewOverlayLabel);
}

Status ReviewCard::paste_with_clipboard(std::string_view text) {
  return delivery::paste_with_clipboard(text, app_, *delivery_);
}

std::shared_ptr<dictation::SelectionServices> selection_services(
    const AppHandle& app, std::shared_ptr<dictation::SelectionShell> shell,
    std::shared_ptr<text::grammar::GrammarAnalyzer> analyzer, std::shared_ptr<delivery::DeliveryState> shared,
    std::shared_ptr<dictation::ReviewInFlight> in_flight) {
  auto services = std::make_shared<dictation::SelectionServices>();
  services->runtime = app.runtime_ptr();
  services->delivery = shared;
  services->review_in_flight = std::move(in_flight);
  services->shell = std::move(shell);
  services->analyze = [analyzer](std::string_view text, const text::CleanupPrefs& prefs) {
    return analyzer->analyze_blocking(text, prefs);
  };
  services->cleanup = [analyzer](const settings::AppSettings& settings, std::string_view text) {
    return text::cleanup_selection_text(settings, text, *analyzer);
  };
  services->paste = [app, shared](std::string_view text) { return delivery::paste_with_clipboard(text, app, *shared); };
  return services;
}

}  // namespace murmex::assembly
