#include "text/review_commands.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "platform/clipboard.h"
#include "settings/settings_service.h"
#include "text/cleanup_prefs.h"
#include "text/selection_cleanup.h"

namespace murmex::text {
namespace {

std::string describe_window(const std::optional<platform::WindowHandle>& window) {
  return window ? fmt::format("{:#x}", *window) : std::string("none");
}

// Runs on the blocking pool: it waits for the window to come to the front.
void deliver_review(const AppHandle& app, ReviewShell& shell, const std::string& text,
                    const std::optional<PendingReview>& review) {
  bool refocused = false;
  const std::optional<platform::WindowHandle> source = review ? review->source_window : std::nullopt;
  if (source && app.platform().window_focus->window_exists(*source)) {
    force_foreground(app, *source);
    for (int check = 0; check < kRefocusChecks; ++check) {
      const platform::WindowHandle front = app.platform().window_focus->foreground_window();
      if (front != 0 && front == *source) {
        refocused = true;
        break;
      }
      app.clock().sleep_for(kRefocusPause);
    }
  }
  LOG_INFO(kCleanupCommandsLogTarget, "apply_review_result: refocused={} hwnd={}", refocused, describe_window(source));

  const bool has_text = !unicode::trim(text).empty();
  auto restore_clipboard = [&] {
    if (review) (void)app.platform().clipboard->restore(review->saved_clipboard);
  };
  if (refocused) {
    if (has_text) {
      // The text is pasted only into the window it came from, now confirmed in front.
      Status pasted = shell.paste_with_clipboard(text);
      if (!pasted.ok()) LOG_WARN(kCleanupCommandsLogTarget, "apply_review_result: paste failed: {}", pasted.error());
    }
    restore_clipboard();
  } else if (has_text) {
    (void)app.platform().clipboard->write_text(text);
    LOG_WARN(kCleanupCommandsLogTarget, "apply_review_result: could not refocus source — result left on clipboard for manual paste");
  } else {
    restore_clipboard();
  }
}

}  // namespace

void PendingReviewSlot::store(PendingReview review) {
  auto guard = mutex_.lock();
  guard.clear_poison();
  review_ = std::move(review);
}

std::optional<PendingReview> PendingReviewSlot::copy() {
  auto guard = mutex_.lock();
  if (guard.poisoned()) return std::nullopt;
  return review_;
}

std::optional<PendingReview> PendingReviewSlot::take() {
  auto guard = mutex_.lock();
  if (guard.poisoned()) return std::nullopt;
  return std::exchange(review_, std::nullopt);
}

bool force_foreground(const AppHandle& app, platform::WindowHandle window) {
  if (!app.platform().window_focus->window_exists(window)) return false;
  return app.platform().window_focus->bring_to_foreground(window);
}

std::string preview_cleanup(const AppHandle& app, grammar::GrammarAnalyzer& analyzer, std::string_view text) {
  LOG_INFO(kCleanupCommandsLogTarget, "preview_cleanup called ({} chars)", text.size());
  const settings::AppSettings settings = settings::get_settings(app);
  std::string cleaned = cleanup_selection_text(settings, text, analyzer);
  LOG_INFO(kCleanupCommandsLogTarget, "preview_cleanup done ({} chars out)", cleaned.size());
  return cleaned;
}

Result<std::vector<TextSuggestion>> analyze_text(const AppHandle& app, Runtime& runtime,
                                                 grammar::GrammarAnalyzer& analyzer, std::string text) {
  // The preferences in force at the moment of the call.
  const CleanupPrefs prefs = build_cleanup_prefs(settings::get_settings(app));
  auto task = runtime.spawn_blocking(
      [&analyzer, text = std::move(text), prefs]() { return analyzer.analyze_blocking(text, prefs); });
  auto outcome = task.wait();
  if (!outcome.ok()) return make_error("analysis failed: {}", outcome.error());
  return std::move(*outcome);
}

Status apply_review_result(const AppHandle& app, Runtime& runtime, ReviewShell& shell, PendingReviewSlot& reviews,
                           std::string text, bool keep_open) {
  // Hidden first, so the source application can take the focus back.
  if (!keep_open) shell.hide_review_overlay();
  std::optional<PendingReview> review = keep_open ? reviews.copy() : reviews.take();
  auto task = runtime.spawn_blocking([&app, &shell, text = std::move(text), review = std::move(review)]() {
    deliver_review(app, shell, text, review);
  });
  Status done = task.wait();
  if (!done.ok()) return make_error("apply task failed: {}", done.error());
  // The paste moved the focus to the source application.
  if (keep_open) shell.raise_review_overlay();
  return {};
}

}  // namespace murmex::text
