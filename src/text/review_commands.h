// The clean-up and review commands of selected text: a preview of the
// clean-up, the suggestions of the analysis, and putting the text the user
// accepted on the review card back into the application it came from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/poison_mutex.h"
#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/window_focus.h"
#include "text/grammar/analysis.h"

namespace murmex {
class Runtime;
}

namespace murmex::text {

inline constexpr const char* kCleanupCommandsLogTarget = "murmex_app_lib::commands::cleanup";
inline constexpr int kRefocusChecks = 25;
inline constexpr std::chrono::milliseconds kRefocusPause{20};

// The review in progress, stored by the review-selection flow when it opens
// the review card.
struct PendingReview {
  std::optional<platform::WindowHandle> source_window;
  // Everything the clipboard held before the capture, put back once the
  // result is delivered.
  platform::ClipboardContents saved_clipboard;
  std::optional<std::string> text;
  bool assistant_actions = false;
};

// The managed state that holds it. A lock poisoned by a failed holder counts as
// no review.
class PendingReviewSlot {
 public:
  void store(PendingReview review);
  std::optional<PendingReview> copy();
  std::optional<PendingReview> take();

 private:
  PoisonMutex mutex_;
  std::optional<PendingReview> review_;
};

// What the commands need of the shell and of the dictation actions.
class ReviewShell {
 public:
  virtual ~ReviewShell() = default;
  // Hides the review card and tells it so ("review-hide").
  virtual void hide_review_overlay() = 0;
  // Shows the review card again, in front and focused.
  virtual void raise_review_overlay() = 0;
  // Pastes into the focused control through the clipboard.
  virtual Status paste_with_clipboard(std::string_view text) = 0;
};

// False at once for a window that no longer exists.
bool force_foreground(const AppHandle& app, platform::WindowHandle window);

// `preview_cleanup`: the clean-up the clean-up-selection hotkey would apply.
std::string preview_cleanup(const AppHandle& app, grammar::GrammarAnalyzer& analyzer, std::string_view text);

// `analyze_text`: the suggestions for a text under the preferences in force,
// worked out on the blocking pool.
Result<std::vector<TextSuggestion>> analyze_text(const AppHandle& app, Runtime& runtime,
                                                 grammar::GrammarAnalyzer& analyzer, std::string text);

// `apply_review_result`: pastes `text` into the review's source window once it
// is in front again, or leaves it on the clipboard; puts the user's clipboard
// back; keeps the card (and the review) open or ends them.
Status apply_review_result(const AppHandle& app, Runtime& runtime, ReviewShell& shell, PendingReviewSlot& reviews,
                           std::string text, bool keep_open);

}  // namespace murmex::text
