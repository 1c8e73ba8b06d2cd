#include "platform/linux/x11/own_input.h"

#include <algorithm>

namespace murmex::platform::x11 {
namespace {

// A transition the server never reported back (a lost connection) must not
// claim a later one of the user's: entries expire, and the list is bounded.
constexpr auto kForgetAfter = std::chrono::seconds(2);
constexpr std::size_t kMaxPending = 4096;

}  // namespace

std::optional<OwnKey> OwnInputLedger::Cursor::claim(unsigned keycode, bool down) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  while (!sent_.empty() && now - sent_.front().at > kForgetAfter) sent_.pop_front();
  auto found = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.keycode == keycode; });
  if (found == sent_.end()) return std::nullopt;
  if (found->down != down) {
    // Our next transition of that key lets go of (or gives back) a modifier
    // the user holds: this one of the other direction came before it, from
    // the user, and must not be taken for a later one of ours.
    if (found->what == OwnKey::HeldModifier) return std::nullopt;
    // A listener that holds a grab does not hear ours meanwhile: a later one
    // of the same direction is it.
    found = std::find_if(found, sent_.end(), [&](const Sent& s) { return s.keycode == keycode && s.down == down; });
    if (found == sent_.end()) return std::nullopt;
  }
  const OwnKey what = found->what;
  sent_.erase(sent_.begin(), found + 1);
  return what;
}

std::shared_ptr<OwnInputLedger::Cursor> OwnInputLedger::subscribe() {
  auto cursor = std::make_shared<Cursor>();
  std::lock_guard lock(mutex_);
  cursors_.push_back(cursor);
  return cursor;
}

void OwnInputLedger::note(unsigned keycode, bool down, OwnKey what) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(cursors_, [](const std::weak_ptr<Cursor>& c) { return c.expired(); });
  for (const auto& weak : cursors_) {
    auto cursor = weak.lock();
    if (!cursor) continue;
    std::lock_guard cursor_lock(cursor->mutex_);
    if (cursor->sent_.size() >= kMaxPending) cursor->sent_.pop_front();
    cursor->sent_.push_back({keycode, down, what, now});
  }
}

}  // namespace murmex::platform::x11
