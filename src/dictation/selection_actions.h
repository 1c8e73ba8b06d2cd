// The two hotkey actions on text selected in another application: review
// (copy, analyse, then say nothing was found, apply confident fixes at once,
// or open the review card beside the pointer) and clean-up (copy, run the
// clean-up pipeline, paste the result over the selection when it changed).
// Both give the clipboard its text back when they are done with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "dictation/selection_capture.h"
#include "platform/window_focus.h"
#include "platform/window_host.h"
#include "settings/app_settings.h"
#include "shortcuts/handler.h"
#include "text/grammar/analysis.h"

namespace murmex {
class Runtime;
}

namespace murmex::delivery {
struct DeliveryState;
}

namespace murmex::dictation {

inline constexpr const char* kReviewOverlayLabel = "review_overlay";
inline constexpr const char* kOverlayLogTarget = "murmex_app_lib::overlay";
inline constexpr double kReviewCardWidth = 420;
inline constexpr double kReviewCardHeight = 340;
inline constexpr double kReviewCardGap = 12;

// What the shell does for the review beyond the window host: hints in the
// recording overlay, the card's size, its native handle, the pointer.
class SelectionShell {
 public:
  virtual ~SelectionShell() = default;
  // Shows a hint ("reviewNoIssues", "reviewApplied") for `display_ms`, hidden
  // after `hide_after_ms` unless something newer replaced it.
  virtual void show_overlay_hint(std::string_view key, std::optional<std::uint64_t> count, std::uint64_t display_ms,
                                 std::uint64_t hide_after_ms) = 0;
  virtual Status set_review_card_size(double width, double height) = 0;
  virtual std::optional<platform::WindowHandle> review_card_handle() const = 0;
  // The mouse pointer in physical pixels, when it can be read.
  virtual std::optional<std::pair<double, double>> pointer_position() const = 0;
};

// A review or clean-up of selected text: its run on a worker, and the
// selection's copy, the analysis and the write back it waits for, one after
// the other.
inline constexpr RuntimeNeeds kSelectionRuntimeNeeds{.workers = 1, .blocking = 1};

// True from the press that starts a review until the review ends (nothing
// captured, failure, an instant road finished, or the card hidden), so a
// second press cannot start a second review. Shared by the review hotkey and
// the card; each holds a share, as a review's task may still end while the
// program is let go at exit.
struct ReviewInFlight {
  std::atomic<bool> value{false};
};

struct SelectionServices {
  std::shared_ptr<Runtime> runtime;
  // Where the copy of the selection takes the input synthesis.
  std::shared_ptr<delivery::DeliveryState> delivery;
  std::shared_ptr<ReviewInFlight> review_in_flight = std::make_shared<ReviewInFlight>();
  std::shared_ptr<SelectionShell> shell;
  // The offline analysis, blocking; the fixed error text when it failed.
  std::function<Result<std::vector<text::TextSuggestion>>(std::string_view, const text::CleanupPrefs&)> analyze;
  // The clean-up pipeline of selected text.
  std::function<std::string(const settings::AppSettings&, std::string_view)> cleanup;
  // Ctrl+V through the clipboard with the clipboard's text put back.
  std::function<Status(std::string_view)> paste;
};


// Where the card goes: 12 logical pixels right of and below the pointer,
// flipped to the other side where the monitor ends, kept on the monitor.
platform::LogicalPosition review_card_position(std::optional<platform::Monitor> monitor,
                                               std::optional<std::pair<double, double>> pointer);

// The actions' bodies, for the runtime (and for tests).
void run_review_selection(const AppHandle& app, const SelectionServices& services);
void run_cleanup_selection(const AppHandle& app, const SelectionServices& services);
Status show_review_overlay(const AppHandle& app, const SelectionServices& services, std::string_view text);

std::shared_ptr<shortcuts::ShortcutAction> review_selection_action(std::shared_ptr<const SelectionServices> services);
std::shared_ptr<shortcuts::ShortcutAction> cleanup_selection_action(std::shared_ptr<const SelectionServices> services);

}  // namespace murmex::dictation
