// The recording overlay: a small window that follows a dictation through its
// states ("recording", "streaming", "transcribing", "processing", "error",
// "hint") at the size each state needs, centred at the top or bottom edge of
// the monitor under the pointer; hides that fade and stand back when a newer
// show came, and short hints that hide themselves. Also the creation of both
// overlay windows at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "platform/shell_events.h"
#include "platform/window_host.h"
#include "settings/app_settings.h"

namespace murmex::delivery {
struct DeliveryState;
}

namespace murmex::shell {

inline constexpr const char* kOverlayLogTarget = "murmex_app_lib::overlay";
inline constexpr const char* kRecordingOverlayLabel = "recording_overlay";
inline constexpr const char* kReviewOverlayLabel = "review_overlay";
// The page's fade-out runs this long before the window goes.
inline constexpr Clock::Duration kOverlayFade = std::chrono::milliseconds(300);

// "error" 368 x 196, "streaming" 368 x 160, every other state 272 x 68.
platform::LogicalSize overlay_size(std::string_view state);

// The payload of "overlay-hint": key "noField", "reviewNoIssues" or "reviewApplied".
using OverlayHint = platform::OverlayHintEvent;

// One per program, made with the desktop shell. Lock-free but for the
// delivery state it is given: the callers are the dictation's threads, the
// stop task, the main thread and the timers.
// Timers hold it weakly: one that fires after the program let go does nothing.
class RecordingOverlay : public std::enable_shared_from_this<RecordingOverlay> {
 public:
  explicit RecordingOverlay(AppHandle app) : app_(std::move(app)) {}

  // The program's delivery state, given when the overlay windows are made
  // (the shell, and the overlay with it, comes before the program): its
  // phrase notice holds the overlay up, its input synthesis reads the pointer.
  void use_delivery_state(std::shared_ptr<delivery::DeliveryState> state);

  // Nothing while the overlay style is "none". Resizes, places and shows the
  // window, raises it into the topmost band (posted to the main thread, not
  // awaited) and tells the page the state.
  void show(std::string_view state);
  // Tells the page to fade out, and hides the window once the fade is over,
  // unless the overlay was shown again meanwhile.
  void hide();
  // A hint for `duration_ms`. Over a dictation's card only the page is told;
  // otherwise the overlay shows for the hint and the newest hint's timer hides it.
  void show_hint(OverlayHint hint, std::uint64_t duration_ms);

  std::optional<platform::LogicalPosition> compute_position(double width, double height) const;
  // The first monitor holding the pointer (right and bottom edges outside),
  // else the primary one.
  std::optional<platform::Monitor> monitor_under_cursor() const;
  // Read through the input synthesis of the delivery state, which exists once
  // the program set it up: none before that, or when its lock was poisoned,
  // or the read fails.
  std::optional<platform::CursorPoint> cursor_position() const;

  std::uint64_t show_generation() const { return show_generation_.load(); }

 private:
  bool style_is_none() const;
  std::shared_ptr<delivery::DeliveryState> delivery_state() const;

  AppHandle app_;
  mutable std::mutex delivery_mutex_;
  std::shared_ptr<delivery::DeliveryState> delivery_;  // guarded by delivery_mutex_
  std::atomic<std::uint64_t> show_generation_{0};
  std::atomic<std::uint64_t> hint_generation_{0};
  std::atomic<bool> hint_active_{false};
};

// Creates the hidden recording overlay when a monitor can be found for it;
// logs and goes on without it otherwise.
void create_recording_overlay(const AppHandle& app, const RecordingOverlay& overlay);
// Creates the hidden review overlay; a failure is logged.
void create_review_overlay(const AppHandle& app);

}  // namespace murmex::shell
