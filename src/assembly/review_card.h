// The review of selected text as the program wires it: the review card the
// review commands reach (hiding it also tells its page and ends the review,
// so the next review hotkey opens the card again), and the services of the
// review and clean-up hotkeys over the program's grammar checker.
#pragma once

#include <memory>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "dictation/selection_actions.h"
#include "text/grammar/analysis.h"
#include "text/review_commands.h"

namespace murmex::assembly {

// The card pastes in `delivery`; hiding it ends the review `in_flight` marks.
class ReviewCard final : public text::ReviewShell {
 public:
  ReviewCard(AppHandle app, std::shared_ptr<delivery::DeliveryState> delivery,
             std::shared_ptr<dictation::ReviewInFlight> in_flight)
      : app_(std::move(app)), delivery_(std::move(delivery)), in_flight_(std::move(in_flight)) {}
  void hide_review_overlay() override;
  void raise_review_overlay() override;
  Status paste_with_clipboard(std::string_view text) override;

 private:
  AppHandle app_;
  std::shared_ptr<delivery::DeliveryState> delivery_;
  std::shared_ptr<dictation::ReviewInFlight> in_flight_;
};

// The review and clean-up hotkeys' services: `shell` shows their hints and
// places the card; `analyzer` checks and cleans the selected text; the
// selection is copied, and the fixed text goes back through the clipboard,
// in `shared`; `in_flight` is the card's.
std::shared_ptr<dictation::SelectionServices> selection_services(
    const AppHandle& app, std::shared_ptr<dictation::SelectionShell> shell,
    std::shared_ptr<text::grammar::GrammarAnalyzer> analyzer, std::shared_ptr<delivery::DeliveryState> shared,
    std::shared_ptr<dictation::ReviewInFlight> in_flight);

}  // namespace murmex::assembly
