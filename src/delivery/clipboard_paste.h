// Clipboard paste: the text goes onto the clipboard, the application's paste
// shortcut is pressed with synthetic keys, and the clipboard gets back what it
// held before. Also the shared clipboard paste of hotkey actions and live typing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/key_synthesis.h"
#include "settings/enums.h"

namespace murmex::delivery {

struct DeliveryState;

// Time the modifiers stay down after the shortcut's key, and the pause before
// the clipboard is restored: applications read the clipboard when they see the
// shortcut, some of them late.
inline constexpr std::uint64_t kModifierHoldMs = 100;
inline constexpr std::uint64_t kRestoreDelayMs = 50;

// What a sequence of steps does after one step: wait this long and take the
// next one, or nothing when it has ended.
using NextStep = std::optional<Clock::Duration>;

// One clipboard paste taken a step at a time, so that the caller chooses how
// to wait between the steps (a sleep on a worker, a timer for the main
// thread): the clipboard's contents kept and the text written; after the
// paste delay the shortcut's modifiers pressed and its key clicked; after the
// modifier hold the modifiers let go; after the restore delay the kept
// contents written back. A paste dropped after its text went
// onto the clipboard gives the user's contents back when it is destroyed,
// unless its shortcut failed (the text then stays, to be pasted by hand).
// Needs the input-synthesis facility (`keys`) held from the first step to
// the last. Only CtrlV, ShiftInsert and CtrlShiftV are clipboard methods.
class ClipboardPaste {
 public:
  ClipboardPaste(platform::KeySynthesizer& keys, const AppHandle& app, std::string text, settings::PasteMethod method,
                 std::uint64_t delay_ms);
  ~ClipboardPaste();
  ClipboardPaste(const ClipboardPaste&) = delete;
  ClipboardPaste& operator=(const ClipboardPaste&) = delete;

  // Takes the next step; once it returns nothing, outcome() holds the result.
  NextStep next();
  const Status& outcome() const { return outcome_; }

 private:
  enum class Stage { Write, Press, Release, Restore, Ended };
  void restore();
  NextStep keep_text(Status failure);
  platform::KeySynthesizer& keys_;
  AppHandle app_;
  std::string text_;
  settings::PasteMethod method_;
  std::uint64_t delay_ms_;
  Stage stage_ = Stage::Write;
  platform::ClipboardContents held_;
  Status outcome_;
};

// Runs `step` until it ends, sleeping on the app's clock between the steps.
void run_steps_here(const AppHandle& app, const std::function<NextStep()>& step);

// The whole paste on the calling thread (ClipboardPaste, with its waits slept).
// Needs the caller to hold the input-synthesis facility (`keys`) for the
// whole call.
Status paste_via_clipboard(platform::KeySynthesizer& keys, std::string_view text, const AppHandle& app,
                           settings::PasteMethod method, std::uint64_t delay_ms);

// Ctrl+V with a 20 ms delay under the synthetic-input guard, for the hotkey
// actions and the live typing worker. An empty text succeeds at once. Records
// the paste target on success and drops the field session on failure.
Status paste_with_clipboard(std::string_view text, const AppHandle& app, DeliveryState& state);

// The live typing worker's pastes (inserted phrases, the words a dictation
// ends with): as paste_with_clipboard, but by the user's paste method where
// that names how the application takes text (Shift+Insert, Ctrl+Shift+V, or
// typed): a terminal takes Ctrl+V as a character. The methods that name no
// keys (none, the external script) keep Ctrl+V.
Status paste_live_text(std::string_view text, const AppHandle& app, DeliveryState& state);

}  // namespace murmex::delivery
