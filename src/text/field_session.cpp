#include "text/field_session.h"

#include <algorithm>
#include <chrono>

#include "common/unicode.h"
#include "text/edit_distance.h"
#include "text/field_markers.h"

namespace murmex::text {

std::uint64_t monotonic_ms(const Clock& clock) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A holder cannot leave the session half-changed (no call in here throws
// while it is being changed), so a poisoned lock is taken over as it is.

std::u32string model_characters(std::string_view inserted) {
  std::u32string chars;
  bool after_cr = false;
  for (char32_t c : code_points(inserted)) {
    const bool line_feed_of_pair = c == U'\n' && after_cr;
    after_cr = c == U'\r';
    if (line_feed_of_pair) continue;
    chars.push_back(after_cr ? U'\n' : c);
  }
  return chars;
}

bool session_valid(const FieldSession& session, platform::WindowHandle foreground, platform::WindowHandle focus,
                   std::uint64_t now_ms) {
  std::uint64_t age = now_ms > session.stamp_ms ? now_ms - session.stamp_ms : 0;
  return foreground != 0 && foreground == session.window && focus == session.focus_control &&
         age <= kFieldSessionLifetimeMs;
}

void FieldSessionSlot::record_insertion(std::string_view inserted, const platform::WindowFocus& windows,
                                        const TypedExpanderFlags& flags, std::uint64_t now_ms) {
  if (inserted.empty()) return;
  platform::WindowHandle foreground = windows.foreground_window();
  platform::WindowHandle control = foreground != 0 ? windows.focused_control(foreground) : 0;
  // The size limit of a new session counts the text as inserted.
  const std::size_t inserted_chars = unicode::char_count(inserted);
  std::u32string text = model_characters(inserted);

  auto lock = mutex_.lock();
  if (!flags.both() || foreground == 0) {
    session_.reset();
    return;
  }
  if (session_ && session_->window == foreground && session_->focus_control == control) {
    FieldSession& s = *session_;
    std::size_t from = std::min({s.anchor, s.caret, s.text.size()});
    std::size_t to = std::min(std::max(s.anchor, s.caret), s.text.size());
    if (s.text.size() - (to - from) + text.size() > kMaxFieldSessionChars) {
      session_.reset();
      return;
    }
    s.text.replace(from, to - from, text);
    s.anchor = s.caret = from + text.size();
    s.stamp_ms = now_ms;
    return;
  }
  session_.reset();
  if (inserted_chars > kMaxFieldSessionChars || parse_field_markers(text).empty()) return;
  std::size_t end = text.size();
  session_ = FieldSession{std::move(text), end, end, foreground, control, now_ms};
}

void FieldSessionSlot::store(FieldSession session) {
  auto lock = mutex_.lock();
  session_ = std::move(session);
}

std::optional<FieldSession> FieldSessionSlot::current() {
  auto lock = mutex_.lock();
  return session_;
}

bool FieldSessionSlot::active() {
  auto lock = mutex_.try_lock();
  return !lock || session_.has_value();
}

void FieldSessionSlot::clear() {
  auto lock = mutex_.lock();
  session_.reset();
}

}  // namespace murmex::text
