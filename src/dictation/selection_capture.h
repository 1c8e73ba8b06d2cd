// Copying the text the user selected in another application: the clipboard's
// text is saved, a sentinel put in its place, Ctrl+C sent to the application
// in front, and the clipboard polled until the sentinel is gone. The caller
// gets the selection and the saved text, which it writes back when it is
// done with the clipboard; with nothing usable captured the saved text is
// written back here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/result.h"

namespace murmex {
class Runtime;
}

namespace murmex::dictation {

// Virtual keys of the modifiers a hotkey may still hold, and of the copy.
namespace copy_keys {
inline constexpr std::uint16_t kShift = 0x10, kControl = 0x11, kAlt = 0x12, kLeftWin = 0x5B, kRightWin = 0x5C,
                               kC = 0x43;
}

// One locked use of the key synthesis: nothing else types while it lives.
class KeySequence {
 public:
  virtual ~KeySequence() = default;
  virtual Status press(std::uint16_t virtual_key) = 0;
  virtual Status release(std::uint16_t virtual_key) = 0;
  virtual Status click(std::uint16_t virtual_key) = 0;
};

// The keyboard side of a copy: the physical state of a key, the program's
// key synthesis (absent until the pages initialise it) and its
// synthetic-input count, which tells the program's keyboard monitors that
// the keys that follow are its own.
class SelectionKeys {
 public:
  virtual ~SelectionKeys() = default;
  virtual bool is_key_down(std::uint16_t virtual_key) const = 0;
  // Fails when the synthesis was never initialised or a holder failed inside it.
  virtual Result<std::unique_ptr<KeySequence>> lock() = 0;
  virtual void synthetic_input_began() = 0;
  virtual void synthetic_input_ended() = 0;
};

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
  std::string saved;     // the clipboard's text before; empty when it held none
  std::string captured;  // what the application copied
  bool operator==(const SelectionCapture&) const = default;
};

// The steps on the calling thread; never fails. The captured text is the
// sentinel itself when the copy never landed.
SelectionCapture copy_selection_blocking(const AppHandle& app, SelectionKeys& keys);

// Nothing: no usable selection (the clipboard already has its text back).
// Error: the blocking step did not run to its end.
Result<std::optional<SelectionCapture>> copy_selection(const AppHandle& app, Runtime& runtime,
                                                       std::shared_ptr<SelectionKeys> keys);

}  // namespace murmex::dictation
