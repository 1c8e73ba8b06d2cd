// Copying the text the user selected in another application: everything the
// clipboard holds is saved, a sentinel put in its place, Ctrl+C sent to the
// application in front, and the clipboard polled until the sentinel is gone.
// The caller gets the selection and the saved contents, which it restores
// when it is done with the clipboard; with nothing usable captured they are
// restored here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/result.h"
#include "platform/clipboard.h"

namespace murmex {
class Runtime;
}
namespace murmex::delivery {
struct DeliveryState;
}

namespace murmex::dictation {

// Virtual keys of the modifiers a hotkey may still hold, and of the copy.
namespace copy_keys {
inline constexpr std::uint16_t kShift = 0x10, kControl = 0x11, kAlt = 0x12, kLeftWin = 0x5B, kRightWin = 0x5C,
                               kC = 0x43;
}

// Two U+2063 INVISIBLE SEPARATOR, "murmex-clip-sentinel", two more.
inline constexpr std::string_view kClipSentinel =
    "\u2063\u2063murmex-clip-sentinel\u2063\u2063";

inline constexpr Clock::Duration kModifierPoll = std::chrono::milliseconds(10);
inline constexpr Clock::Duration kModifierWaitLimit = std::chrono::milliseconds(999);
inline constexpr Clock::Duration kBeforeCopy = std::chrono::milliseconds(30);
inline constexpr Clock::Duration kCopyHold = std::chrono::milliseconds(50);
inline constexpr Clock::Duration kClipboardPoll = std::chrono::milliseconds(20);
inline constexpr int kClipboardPolls = 35;

struct SelectionCapture {
  // Everything the clipboard held before (an image or files too, not only
  // text); no formats when it was empty or could not be read.
  platform::ClipboardContents saved;
  std::string captured;  // what the application copied
  bool operator==(const SelectionCapture&) const = default;
};

// The steps on the calling thread; never fails. Keys go through the
// program's input-synthesis facility under the synthetic-input guard; the
// captured text is the sentinel itself when the copy never landed.
SelectionCapture copy_selection_blocking(const AppHandle& app, delivery::DeliveryState& shared);

// Nothing: no usable selection (the clipboard already has its contents back).
// Error: the blocking step did not run to its end.
Result<std::optional<SelectionCapture>> copy_selection(const AppHandle& app, delivery::DeliveryState& shared,
                                                       Runtime& runtime);

}  // namespace murmex::dictation
