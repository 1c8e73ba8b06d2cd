// What delivery asks of the layers above it: the usage counter, the recording
// overlay and tray icon of the shell, and field navigation. Each is registered
// in the managed state by whoever owns it; delivery skips what is absent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "text/phrase_expansion.h"

namespace murmex::delivery {

class UsageRecorder {
 public:
  virtual ~UsageRecorder() = default;
  // Counts one delivery: its words and the phrases it inserted.
  virtual void record_usage(Clock::WallTime at, std::uint64_t word_count, std::vector<std::int64_t> phrase_ids) = 0;
};

struct OverlayAndTray {
  std::function<void()> hide_recording_overlay;
  // The overlay state counter: advanced at every change of the overlay.
  std::function<std::uint64_t()> overlay_state;
  std::function<void()> set_tray_idle;
};

struct FieldNavigationHooks {
  std::function<void(text::FieldJumpDirection)> field_jump;
  std::function<void()> clear_remaining_fields;
};

// Field navigation through the registered hooks (tests record the calls
// there); without them, field navigation itself.
void run_field_jump(const AppHandle& app, text::FieldJumpDirection direction);
void run_clear_remaining_fields(const AppHandle& app);
// The phrase set in force: the phrase library's, or the starter pack's without a library.
std::shared_ptr<const text::PhraseSet> current_phrases(const AppHandle& app);

}  // namespace murmex::delivery
