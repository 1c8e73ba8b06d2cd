// The keys this program itself sent through the server's XTEST extension, so
// that its own input does not fire its own hotkeys. Every X client that sends
// synthetic keys does it through the same XTEST device, so the device alone
// cannot tell our keys from another program's: each listener keeps the
// sequence of transitions we sent and claims them one by one as the server
// reports them back, in the order it processed them. Keys sent to type text
// are marked as such: the listeners that report keys by code show them as
// Windows shows typed characters, as the packet key (kTypedTextKey), not as
// the keys of the keyboard that happened to carry them. Keys sent to let go
// of the modifiers the user holds around synthetic input, and to give them
// back, are marked too: the user's hand did not move, so the listeners pass
// over them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace murmex::platform::x11 {

// The virtual key Windows reports for characters typed as text (VK_PACKET).
inline constexpr std::uint16_t kTypedTextKey = 0xE7;

// What one of our transitions was sent for.
enum class OwnKey {
  Key,           // a key of its own (Ctrl+V, Enter): heard as that key
  Text,          // typing text: heard as the packet key
  HeldModifier,  // a modifier the user holds let go or given back: not heard
};

class OwnInputLedger {
 public:
  // One listener's view: the transitions sent since it subscribed that it has
  // not yet claimed.
  class Cursor {
   public:
    // Whether the transition (key code, press or release), reported from the
    // XTEST device, is one of ours, and if so what it was sent for. Ours
    // that were sent before it are dropped: the server reports transitions in
    // the order it received them. One of the other direction than our next
    // HeldModifier transition of that key is the user's.
    std::optional<OwnKey> claim(unsigned keycode, bool down);

   private:
    friend class OwnInputLedger;
    struct Sent {
      unsigned keycode;
      bool down;
      OwnKey what;
      std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex_;
    std::deque<Sent> sent_;
  };

  std::shared_ptr<Cursor> subscribe();
  // Called just before each transition is sent.
  void note(unsigned keycode, bool down, OwnKey what = OwnKey::Key);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Cursor>> cursors_;
};

}  // namespace murmex::platform::x11
