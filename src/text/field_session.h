// The field session: a model of the text the program most recently inserted
// into one control, with the caret inside it, on which keystroke field jumps
// work. Delivery records and extends it, field navigation moves it, the
// typed-expansion monitor keeps it in step with the user's own typing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/poison_mutex.h"
#include "platform/window_focus.h"

namespace murmex::text {

inline constexpr std::size_t kMaxFieldSessionChars = 20'000;
inline constexpr std::uint64_t kFieldSessionLifetimeMs = 600'000;

struct FieldSession {
  std::u32string text;     // as the control should now hold it
  std::size_t anchor = 0;  // fixed end of the selection
  std::size_t caret = 0;   // moving end; equal to anchor when nothing is selected
  platform::WindowHandle window = 0;
  platform::WindowHandle focus_control = 0;  // 0 when it could not be read
  std::uint64_t stamp_ms = 0;                // monotonic_ms of the last change
  bool operator==(const FieldSession&) const = default;
};

// Set by the typed-expansion monitor: without it running with raw mouse input
// the program cannot see the user's own typing and clicks, so no session is
// trusted.
struct TypedExpanderFlags {
  std::atomic<bool> running{false};
  std::atomic<bool> mouse_input{false};
  bool both() const { return running.load() && mouse_input.load(); }
};

// Whether a session still describes the control in front: the same window
// and focused control (`foreground` 0: none), changed no more than ten
// minutes before `now_ms`.
bool session_valid(const FieldSession& session, platform::WindowHandle foreground, platform::WindowHandle focus,
                   std::uint64_t now_ms);

// The inserted text as the model holds it: every carriage return becomes a
// line feed and a line feed right after one is dropped, so a CR LF pair is
// one character, as the caret of an edit control steps over it.
std::u32string model_characters(std::string_view inserted);

// Milliseconds on the monotonic clock; only differences mean anything.
std::uint64_t monotonic_ms(const Clock& clock);

// The one session of the process.
class FieldSessionSlot {
 public:
  // After a non-empty insertion into the focused control: extends the session
  // of that window and control, or starts a new one when the text holds a
  // field marker, or drops it.
  void record_insertion(std::string_view inserted, const platform::WindowFocus& windows,
                        const TypedExpanderFlags& flags, std::uint64_t now_ms);
  // Replaces the model after a jump or a rewrite.
  void store(FieldSession session);
  std::optional<FieldSession> current();
  void clear();
  // True when a session exists, and also when another holder has the lock
  // right now (only tried, never waited for).
  bool active();
  // Reads and changes the session in one hold of the lock; `change` must be short.
  template <typename F>
  auto modify(F change) {
    auto lock = mutex_.lock();
    return change(session_);
  }

 private:
  PoisonMutex mutex_;
  std::optional<FieldSession> session_;
};

}  // namespace murmex::text
