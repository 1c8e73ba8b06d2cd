#include "dictation/selection_actions.h"

#include <algorithm>

#include "common/log.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "dictation/confident_fixes.h"
#include "dictation/dictation_events.h"
#include "dictation/output_processing.h"
#include "dictation/services.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "settings/settings_service.h"
#include "text/cleanup_prefs.h"
#include "text/edit_distance.h"
#include "text/review_commands.h"

namespace murmex::dictation {
namespace {

// Gives the clipboard back everything it held before the capture.
void write_back(const AppHandle& app, const platform::ClipboardContents& saved) {
  (void)app.platform().clipboard->restore(saved);
}

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

// Pastes the corrected text of an instant road (when there is one) and gives
// the clipboard its text back; the review is over afterwards. False when the
// paste failed, so nobody is told the fixes were applied.
bool finish_instant_review(const AppHandle& app, const SelectionServices& services, platform::ClipboardContents saved,
                           std::optional<std::string> corrected) {
  auto pasted = services.runtime
                    ->spawn_blocking([app, &services, saved = std::move(saved), corrected = std::move(corrected)] {
                      bool ok = true;
                      if (corrected && !blank(*corrected)) {
                        if (auto p = services.paste(*corrected); !p.ok()) {
                          LOG_WARN(kActionsLogTarget, "Review instant-apply: paste failed: {}", p.error());
                          ok = false;
                        }
                      }
                      write_back(app, saved);
                      return ok;
                    })
                    .wait();
  services.review_in_flight->value = false;
  return pasted.ok() && pasted.value();
}

void raise_review_overlay(const AppHandle& app, const SelectionServices& services) {
  auto& windows = *app.platform().windows;
  if (!windows.has_window(kReviewOverlayLabel)) return;
  (void)windows.show_window(kReviewOverlayLabel);
  if (auto handle = services.shell->review_card_handle()) text::force_foreground(app, *handle);
  (void)windows.focus_window(kReviewOverlayLabel);
}

class ReviewSelectionAction final : public shortcuts::ShortcutAction {
 public:
  explicit ReviewSelectionAction(std::shared_ptr<const SelectionServices> services) : services_(std::move(services)) {}
  void start(const AppHandle& app, std::string_view, std::string_view) override {
    LOG_INFO(kActionsLogTarget, "Review-selection hotkey fired");
    if (services_->review_in_flight->value.exchange(true)) {
      auto& windows = *app.platform().windows;
      const bool visible =
          windows.has_window(kReviewOverlayLabel) && windows.is_window_visible(kReviewOverlayLabel).value_or(false);
      if (visible) {
        LOG_INFO(kActionsLogTarget, "Review overlay already open — raising it to the front");
        raise_review_overlay(app, *services_);
      } else {
        LOG_INFO(kActionsLogTarget, "Review-selection re-fire ignored (open in flight; not raising a hidden card)");
      }
      return;
    }
    (void)services_->runtime->spawn([app, services = services_] { run_review_selection(app, *services); });
  }
  void stop(const AppHandle&, std::string_view, std::string_view) override {}

 private:
  std::shared_ptr<const SelectionServices> services_;
};

class CleanupSelectionAction final : public shortcuts::ShortcutAction {
 public:
  explicit CleanupSelectionAction(std::shared_ptr<const SelectionServices> services)
      : services_(std::move(services)) {}
  void start(const AppHandle& app, std::string_view, std::string_view) override {
    LOG_INFO(kActionsLogTarget, "Clean-up-selection hotkey fired");
    (void)services_->runtime->spawn([app, services = services_] { run_cleanup_selection(app, *services); });
  }
  void stop(const AppHandle&, std::string_view, std::string_view) override {}

 private:
  std::shared_ptr<const SelectionServices> services_;
};

}  // namespace

platform::LogicalPosition review_card_position(std::optional<platform::Monitor> monitor,
                                               std::optional<std::pair<double, double>> pointer) {
  const platform::Monitor m =
      monitor.value_or(platform::Monitor{0, 0, static_cast<std::uint32_t>(kReviewCardWidth),
                                         static_cast<std::uint32_t>(kReviewCardHeight), 1.0});
  const double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
  const double left = m.x / s, top = m.y / s, width = m.width / s, height = m.height / s;
  const auto [px, py] = pointer.value_or(std::pair<double, double>{0, 0});
  const double cx = px / s, cy = py / s;
  const auto place = [](double cursor, double start, double extent, double card) {
    double at = cursor + kReviewCardGap;
    if (start + extent < at + card) at = cursor - kReviewCardGap - card;
    return std::clamp(at, start, std::max(start, start + extent - card));
  };
  return {place(cx, left, width, kReviewCardWidth), place(cy, top, height, kReviewCardHeight)};
}

Status show_review_overlay(const AppHandle& app, const SelectionServices& services, std::string_view text) {
  auto& windows = *app.platform().windows;
  if (!windows.has_window(kReviewOverlayLabel)) return Error{"review overlay window missing"};
  const auto monitor = windows.monitor_under_cursor();
  const auto pointer = services.shell->pointer_position();
  const auto position = review_card_position(monitor, pointer);
  const auto [px, py] = pointer.value_or(std::pair<double, double>{0, 0});
  LOG_INFO(kOverlayLogTarget, "show_review_overlay: cursor=({}, {}) scale={} pos=({}, {}) chars={}", px, py,
           monitor ? monitor->scale_factor : 1.0, position.x, position.y, text::code_points(text).size());
  (void)services.shell->set_review_card_size(kReviewCardWidth, kReviewCardHeight);
  (void)windows.set_window_position(kReviewOverlayLabel, position);
  if (auto reviews = app.state().get<text::PendingReviewSlot>()) {
    if (auto open = reviews->copy()) {
      open->text = std::string(text);
      open->assistant_actions = false;
      reviews->store(std::move(*open));
    }
  }
  // A card that cannot be shown would keep the review open with nothing on
  // screen to end it, and every later press would be ignored.
  if (auto shown = windows.show_window(kReviewOverlayLabel); !shown.ok())
    return Error{"review overlay could not be shown: " + shown.error()};
  if (auto handle = services.shell->review_card_handle()) {
    const bool in_front = text::force_foreground(app, *handle);
    LOG_INFO(kOverlayLogTarget, "show_review_overlay: force_foreground -> {}; window shown", in_front);
  }
  (void)windows.focus_window(kReviewOverlayLabel);
  (void)platform::emit_to(*app.platform().events, kReviewOverlayLabel, ReviewTextEvent{std::string(text), false});
  return {};
}

void run_review_selection(const AppHandle& app, const SelectionServices& services) {
  const platform::WindowHandle front = app.platform().window_focus->foreground_window();
  const std::optional<platform::WindowHandle> source = front ? std::optional(front) : std::nullopt;
  auto copied = copy_selection(app, *services.delivery, *services.runtime);
  if (!copied.ok()) LOG_WARN(kActionsLogTarget, "Review selection failed: {}", copied.error());
  if (!copied.ok() || !copied.value()) {
    services.review_in_flight->value = false;
    return;
  }
  platform::ClipboardContents saved = std::move(copied.value()->saved);
  const std::string captured = std::move(copied.value()->captured);
  const auto prefs = text::build_cleanup_prefs(settings::get_settings(app));
  auto analysis = services.runtime->spawn_blocking([&services, captured, prefs] {
    return services.analyze(captured, prefs);
  }).wait();

  const bool analysed = analysis.ok() && analysis.value().ok();
  if (analysed && analysis.value().value().empty()) {
    finish_instant_review(app, services, std::move(saved), std::nullopt);
    services.shell->show_overlay_hint("reviewNoIssues", std::nullopt, 1600, 1600);
    return;
  }
  if (analysed && settings::get_settings(app).review_instant_apply) {
    const auto& suggestions = analysis.value().value();
    if (std::all_of(suggestions.begin(), suggestions.end(), [](const auto& s) { return s.confident; })) {
      auto fixed = apply_confident_suggestions(captured, suggestions);
      if (finish_instant_review(app, services, std::move(saved), std::move(fixed.text)))
        services.shell->show_overlay_hint("reviewApplied", fixed.applied, 1600, 2600);
      return;
    }
  }
  // The card runs its own analysis; ours is dropped.
  if (auto reviews = app.state().get<text::PendingReviewSlot>())
    reviews->store(text::PendingReview{source, saved, std::nullopt, false});
  if (auto shown = show_review_overlay(app, services, captured); !shown.ok()) {
    // No card will ever end this review: end it here and give the user the
    // clipboard back instead of leaving the selection on it.
    LOG_WARN(kActionsLogTarget, "Review selection failed: {}", shown.error());
    if (auto reviews = app.state().get<text::PendingReviewSlot>()) (void)reviews->take();
    (void)services.runtime->spawn_blocking([app, saved] { write_back(app, saved); }).wait();
    services.review_in_flight->value = false;
  }
}

void run_cleanup_selection(const AppHandle& app, const SelectionServices& services) {
  auto copied = copy_selection(app, *services.delivery, *services.runtime);
  if (!copied.ok()) {
    LOG_WARN(kActionsLogTarget, "Cleanup selection failed: {}", copied.error());
    return;
  }
  if (!copied.value()) return;
  const platform::ClipboardContents saved = std::move(copied.value()->saved);
  const std::string captured = std::move(copied.value()->captured);
  const auto settings = settings::get_settings(app);
  // A language model would get the first word; this edition has none.
  std::string cleaned = post_process_with_llm(settings, captured).value_or("");
  if (blank(cleaned)) cleaned = services.cleanup(settings, captured);
  auto pasted = services.runtime
                    ->spawn_blocking([app, &services, cleaned, captured, saved] {
                      if (cleaned != captured && !blank(cleaned)) {
                        if (auto p = services.paste(cleaned); !p.ok())
                          LOG_WARN(kActionsLogTarget, "Cleanup hotkey: paste failed: {}", p.error());
                      } else {
                        LOG_DEBUG(kActionsLogTarget, "Cleanup hotkey: text already clean — nothing to paste");
                      }
                      write_back(app, saved);
                    })
                    .wait();
  if (!pasted.ok()) LOG_WARN(kActionsLogTarget, "Cleanup selection failed: {}", "cleanup paste task failed: " + pasted.error());
}

std::shared_ptr<shortcuts::ShortcutAction> review_selection_action(std::shared_ptr<const SelectionServices> services) {
  return std::make_shared<ReviewSelectionAction>(std::move(services));
}

std::shared_ptr<shortcuts::ShortcutAction> cleanup_selection_action(std::shared_ptr<const SelectionServices> services) {
  return std::make_shared<CleanupSelectionAction>(std::move(services));
}

}  // namespace murmex::dictation
